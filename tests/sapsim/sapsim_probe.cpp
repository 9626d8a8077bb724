// sapsim_probe TABLE BLOCK [OPTIONS]: reads TABLE through the RFC library window by window
// (BLOCK rows a call, one connection), as a client pages, and prints each DATA line trimmed.
// sapsim_probe --hold [FUNCTION TABLE]: logs on, prints "connected", then reads TABLE once
// through FUNCTION and prints the outcome; without a call, or after it, it holds the
// connection until its standard input closes or it is killed.
// A process of its own, for what the library does when a process ends or dies.
#include <sapsim_fixture.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace sapsim::fixture;

namespace {

int hold(int argc, char **argv)
{
    RFC_ERROR_INFO error{};
    RFC_CONNECTION_HANDLE c = openStandard(&error);
    if (!c) {
        std::fprintf(stderr, "logon failed: %s\n", u8(error.message).c_str());
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    if (argc >= 4) {
        ReaderCall call;
        call.function = argv[2];
        call.table = argv[3];
        const ReaderResult result = callReader(c, call);
        std::printf("called %s\n", result.rc == RFC_OK ? "OK" : result.key.c_str());
        std::fflush(stdout);
    }
    // Until the test ends it, or ends itself: its side of the pipe then closes.
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && !std::strcmp(argv[1], "--hold"))
        return hold(argc, argv);
    if (argc < 3) {
        std::fputs("usage: sapsim_probe TABLE BLOCK [OPTIONS-ROW ...]\n"
                   "       sapsim_probe --hold [FUNCTION TABLE]\n",
                   stderr);
        return 2;
    }
    RFC_ERROR_INFO error{};
    RFC_CONNECTION_HANDLE c = openStandard(&error);
    if (!c) {
        std::fprintf(stderr, "logon failed: %s\n", u8(error.message).c_str());
        return 1;
    }
    ReaderCall call;
    call.table = argv[1];
    call.rowCount = std::atoi(argv[2]);
    for (int i = 3; i < argc; ++i)
        call.options.push_back(argv[i]);
    for (;; call.rowSkips += call.rowCount) {
        const ReaderResult result = callReader(c, call);
        if (result.rc != RFC_OK) {
            std::fprintf(stderr, "read failed: %s\n", result.key.c_str());
            return 1;
        }
        for (const std::u16string &line : result.lines)
            std::printf("%s\n", trimmedLine(line).c_str());
        if (int(result.lines.size()) < call.rowCount || call.rowCount == 0)
            break;
    }
    rfcApi().RfcCloseConnection(c, nullptr);
    return 0;
}
