// The fuzz targets' own check of a property that must hold. A broken one is reported like a
// sanitizer finding (through the sanitizers' report channel, which stays open when the targets
// run with their own output silenced) and stops the run, so libFuzzer keeps the input.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdio>

[[noreturn]] inline void fuzz_check_failed(const char* expression, const char* file, int line)
{
    char text[512];
    std::snprintf(text, sizeof text, "fuzz check failed: %s (%s:%d)", expression, file, line);
    __sanitizer_report_error_summary(text);
    __builtin_trap();
}

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            fuzz_check_failed(#cond, __FILE__, __LINE__);                                                              \
    } while (0)
