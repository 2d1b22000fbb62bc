// libFuzzer target of the incoming path: every input is one UDP datagram to a started Endpoint
// on 127.0.0.1, parsed by belle-sip's channel and routed by our layer on the stack thread, as a
// datagram from the network would be. Built with clang only (cmake -DSOFTPHONE_FUZZ=ON); run by
// scripts/fuzz.
#include "core/Log.h"
#include "stack/Endpoint.h"

#include <belle-sip/belle-sip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Target {
    std::unique_ptr<stack::Endpoint> endpoint;
    int socket = -1;
};

Target* start()
{
    auto* target = new Target; // lives as long as the process
    stack::EndpointConfig config;
    // Short timers: transactions of thousands of inputs a second must not pile up.
    config.timers = {20, 160, 200, 2000};
    config.maxCalls = 2;
    target->endpoint = std::make_unique<stack::Endpoint>(config);
    stack::TransportConfig udp;
    udp.boundAddress = QStringLiteral("127.0.0.1");
    stack::TransportInfo info;
    stack::AccountConfig account;
    account.id = QStringLiteral("sip:alice@127.0.0.1");
    int index = -1;
    if (!ok(target->endpoint->start()) || !ok(target->endpoint->createTransport(stack::TransportType::Udp, udp, &info))
        || !ok(target->endpoint->addAccount(account, true, &index))) {
        std::fprintf(stderr, "fuzz target: the endpoint does not start\n");
        std::abort();
    }
    if (!std::getenv("FUZZ_LOG"))
        bctbx_set_log_level(nullptr, BCTBX_LOG_FATAL);
    target->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(info.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (target->socket < 0 || ::connect(target->socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::fprintf(stderr, "fuzz target: no socket to port %d\n", info.port);
        std::abort();
    }
    return target;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every datagram would otherwise be logged several times over; FUZZ_LOG=1 keeps the log.
    if (!std::getenv("FUZZ_LOG"))
        core::Log::setLevels(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Target* target = start();
    if (size == 0 || size > 65000)
        return 0;
    if (::send(target->socket, data, size, 0) < 0)
        return 0;
    // The datagram is in the endpoint's socket before the first wake-up: by the end of the second
    // round trip through the stack thread it has been read and handled.
    for (int i = 0; i < 2; ++i)
        target->endpoint->loop().tryCall([] {});
    char answer[65536];
    while (::recv(target->socket, answer, sizeof answer, 0) > 0) {}
    return 0;
}
