// bench_mqttedge PORT COUNT: COUNT input edges of the K7 with serial 417 on
// the bus named by RLBSIM_BUS, each timed from the bus write to its arrival on
// k7/417/inputs through the broker on 127.0.0.1:PORT. Edges come at random
// moments against the gateway's poll, so the figures cover its whole period.
// Prints "edges N p50_ms X p99_ms Y max_ms Z".
#include <mosquitto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "Bus.h"

namespace {

constexpr int Serial = 417;
constexpr int WaitMs = 5000; // one edge that takes longer than this fails the run

double NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Receipt {
    std::string want;
    double at = -1;
};

void OnMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* r = static_cast<Receipt*>(self);
    const std::string payload(static_cast<const char*>(m->payload),
                              static_cast<size_t>(m->payloadlen));
    if (!m->retain && payload == r->want && r->at < 0)
        r->at = NowMs();
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i =
        std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_mqttedge PORT COUNT\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    rlbsim::Bus bus;
    if (const rlbsim::Status opened = bus.Open(rlbsim::Bus::DefaultPath()); !opened.ok()) {
        std::fprintf(stderr, "bench_mqttedge: %s\n", opened.error.c_str());
        return 1;
    }
    mosquitto_lib_init();
    Receipt receipt;
    mosquitto* client = mosquitto_new(nullptr, true, &receipt);
    mosquitto_message_callback_set(client, OnMessage);
    if (mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(client, nullptr, "k7/417/inputs", 1) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "bench_mqttedge: no broker on port %d\n", port);
        return 1;
    }
    // The subscription and the retained state settle first.
    for (double until = NowMs() + 500; NowMs() < until;)
        mosquitto_loop(client, 50, 1);

    std::mt19937 random(417);
    std::uniform_int_distribution<int> pause(50, 150);
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        // Input 1 on, then off: "10000000", "00000000".
        const int value = (i % 2 == 0) ? 1 : 0;
        receipt = {value ? "10000000" : "00000000", -1};
        const double start = NowMs();
        if (!bus.SetInputs(Serial, value).ok()) {
            std::fprintf(stderr, "bench_mqttedge: the bus refused the inputs\n");
            return 1;
        }
        while (receipt.at < 0 && NowMs() - start < WaitMs)
            mosquitto_loop(client, 5, 1);
        if (receipt.at < 0) {
            std::fprintf(stderr, "bench_mqttedge: edge %d did not arrive within %d ms\n", i,
                         WaitMs);
            return 1;
        }
        ms.push_back(receipt.at - start);
        const double next = NowMs() + pause(random);
        while (NowMs() < next)
            mosquitto_loop(client, 5, 1);
    }
    std::printf("edges %d p50_ms %.1f p99_ms %.1f max_ms %.1f\n", count, Percentile(ms, 0.5),
                Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()));
    mosquitto_disconnect(client);
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();
    return 0;
}
