"""Record the K7 for ten seconds at a 1 ms poll into a VCD that sigrok-cli
and GTKWave open, printing the input edges meanwhile."""

import k7

with k7.open(poll=0.001, read_only=True) as dev:
    with dev.record("k7.vcd", vcd="plain", duration=10.0) as recording:
        try:
            for edge in dev.edges(timeout=10.0):
                print(edge.line, "ON" if edge.value else "OFF")
                if not recording.running:
                    break
        except k7.Timeout:
            pass
    print("written:", ", ".join(recording.files))
