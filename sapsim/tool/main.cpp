// sapsim: writes simulated SAP system files for libsapnwrfc.so.
#include "bench_system.h"
#include "demo_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace {

const char *kUsage = "usage: sapsim create demo FILE\n"
                     "       sapsim create bench FILE [--rows N] [--wide-rows M]\n"
                     "\n"
                     "Writes a simulated SAP system. Point the RFC library at it with\n"
                     "SAPSIM_SYSTEM=FILE. The bench system holds ZBENCH40 (N rows, default\n"
                     "1000000) and ZBENCHWIDE (M rows, default the smaller of N and 100000).\n";

bool parseCount(const char *text, long long &value)
{
    char *end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end && *end == '\0' && end != text && value >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 4 || std::strcmp(argv[1], "create") != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string kind = argv[2];
    const std::string file = argv[3];
    long long rows = 1000000;
    long long wideRows = -1;
    for (int i = 4; i < argc; ++i) {
        long long *target = !std::strcmp(argv[i], "--rows")        ? &rows
                            : !std::strcmp(argv[i], "--wide-rows") ? &wideRows
                                                                   : nullptr;
        if (kind != "bench" || !target || i + 1 >= argc || !parseCount(argv[i + 1], *target)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        ++i;
    }
    if (kind != "demo" && kind != "bench") {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (wideRows < 0)
        wideRows = std::min(rows, 100000LL);

    // Written beside the target and renamed at the end, so that a failure leaves any
    // previous system in place.
    const std::string partial = file + ".partial";
    try {
        if (kind == "demo")
            sapsim::writeDemoSystem(partial);
        else
            sapsim::writeBenchSystem(partial, rows, wideRows);
        std::filesystem::rename(partial, file);
    } catch (const std::exception &e) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        std::fprintf(stderr, "sapsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
