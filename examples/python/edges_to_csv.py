"""Log input edges to CSV on stdout until none comes for ten seconds."""

import csv
import sys

import k7

with k7.open(poll=0.01, read_only=True) as dev:
    out = csv.writer(sys.stdout)
    out.writerow(["timestamp_ns", "seqno", "line", "value"])
    try:
        for edge in dev.edges(timeout=10.0):
            out.writerow([edge.timestamp_ns, edge.seqno, edge.line, int(edge.value)])
    except k7.Timeout:
        pass
