// Small engine utilities (see ky_util.h).
#include "ky_util.h"

#include "ky_log.h"
#include "plat_spawn.h"
#include "wire_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Starts programs detached from an argument vector, and holds small helpers without shared state
// for number texts, bytes and the stop word. A start refuses an empty vector, logs the command,
// settles which file to run and then spawns it, logging a failed start before its code is
// returned. The signed parser rests on the unsigned one, which writes its result once the whole
// text has passed.
int run_program(const std::vector<std::string>& argv, const std::string& path, bool quiet)
{
    if (argv.empty())
        return EINVAL;
    // The joined text is for the log; the spawn gets `argv` itself, so a blank inside an argument
    // cannot split it.
    std::string cmd = plat::join_argv(argv);
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "\n\n>>> Run Program Cmd \"%s\"\n\n", cmd.c_str());
    std::string file = path.empty() ? plat::find_program(argv[0]) : path;
    if (file.empty()) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : program %s not found\n", KY_TAG_API, argv[0].c_str());
        return ENOENT;
    }
    plat::SpawnOptions options;
    options.new_session = true;
    options.null_output = quiet;
    int rc = plat::spawn_detached(file, argv, options);
    if (rc != 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : cannot start %s : %s\n", KY_TAG_API, file.c_str(), std::strerror(rc));
    return rc;
}

int text_to_number(int32_t* value, const char* text)
{
    if (!text)
        return 0;
    uint64_t v = 0;
    if (text[0] == '0' && text[1] == 'x') {
        for (const char* p = text + 2; *p; ++p) {
            int d = wire::hex_digit(*p);
            if (d < 0)
                return 0;
            v = v * 16 + uint64_t(d);
            // Checked after each digit, so `v` fits 32 bits before the next step and the 64-bit
            // sum cannot wrap, however long the text.
            if (v > UINT32_MAX)
                return 0;
        }
    } else {
        for (const char* p = text; *p; ++p) {
            if (*p < '0' || *p > '9')
                return 0;
            v = v * 10 + uint64_t(*p - '0');
            if (v > UINT32_MAX)
                return 0;
        }
    }
    *value = int32_t(uint32_t(v));
    return 1;
}

int text_to_signed_number(int32_t* value, const char* text)
{
    if (!text)
        return 0;
    bool negative = text[0] == '-';
    int32_t v = 0;
    // Negated as unsigned because the magnitude may be 0x80000000: "-2147483648" then yields
    // INT32_MIN without signed overflow.
    if (!text_to_number(&v, negative ? text + 1 : text))
        return 0;
    *value = negative ? int32_t(0u - uint32_t(v)) : v;
    return 1;
}

void swap_u32(uint32_t* word) { *word = __builtin_bswap32(*word); }

void hex_dump16(const void* data, int length, char* out, size_t out_size)
{
    if (out_size == 0)
        return;
    out[0] = '\0';
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t pos = 0;
    int shown = length < 16 ? length : 16;
    for (int i = 0; i < shown && bytes; ++i) {
        int n = std::snprintf(out + pos, out_size - pos, ".%02x", bytes[i]);
        // snprintf returns the length it wanted. With `out_size` 8, two entries take 6 bytes and
        // the third needs 4 with its zero, so the text ends after two.
        if (n < 0 || size_t(n) >= out_size - pos) {
            out[pos] = '\0'; // no half entries
            return;
        }
        pos += size_t(n);
    }
    if (length > 16 && out_size - pos > 4)
        std::snprintf(out + pos, out_size - pos, " ...");
}

int32_t stop_button_pushed(const KyStopButton* button) { return button ? button->stop : 0; }
