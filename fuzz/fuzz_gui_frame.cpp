// Fuzz target of the GUI pipe's frame and payload codecs (common/gui_frame, gui_records,
// gui_payloads), both directions: the engine decodes requests, the GUI decodes replies.
//
// The input is checked as one received frame (and as the engine's notice on a new connection,
// which must encode back to the same bytes); then its bytes are taken as tag, code and payload,
// framed and checked again, and the payload is given to every decoder. Whatever a decoder accepts
// must encode to a payload that decodes again and encodes to the same bytes: no field is lost,
// shifted or read from outside the payload (each decoder gets a copy of exactly its size).
#include "fuzz_check.h"
#include "gui_frame.h"
#include "gui_payloads.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace guiwire;

namespace {

// Runs codec pairs against each other through one template, check_round_trip, which decodes a
// payload, encodes the value and repeats both steps on the result. Small structs gather what a
// decoder hands out in separate parameters, and lambdas fit the codecs to the template's two
// calls. The entry point first tests the raw input as a frame and as a notice, then builds a frame
// from it and passes the payload to the request pairs and the reply pairs. No state is kept
// between inputs, and a broken property ends the run through FUZZ_CHECK.
template <typename Value, typename Decode, typename Encode>
void check_round_trip(const Bytes& payload, Decode decode, Encode encode)
{
    // The braces zero the numbers, so a field that a decoder left unset would start from the same
    // value in both rounds.
    Value first {};
    if (!decode(payload.data(), payload.size(), &first))
        return;
    // This first encoding is the reference, not the input: a decoder may accept bytes that the
    // encoder writes in another form.
    const Bytes once = encode(first);
    // A value taken from an accepted payload must still fit one frame when it is written back.
    FUZZ_CHECK(once.size() <= GUI_PAYLOAD_MAX);
    // A fresh vector leaves behind spare capacity that the encoder's result may carry, so a
    // sanitizer can notice a read just past the last byte.
    const Bytes copy(once);
    Value second {};
    FUZZ_CHECK(decode(copy.data(), copy.size(), &second));
    // Values are compared through their bytes, so a `Value` type needs no equality operator of its
    // own.
    FUZZ_CHECK(encode(second) == once);
}

// Holders such as this one exist because the template passes a single `Value`, while the decoder
// fills the key and the text through separate pointers.
struct KeyText {
    DeviceKey key;
    std::string text;
};
struct KeyU32 {
    DeviceKey key;
    uint32_t value;
};
struct KeyU16 {
    DeviceKey key;
    uint16_t value;
};
struct KeyByte {
    DeviceKey key;
    uint8_t value;
};
struct PortText {
    DeviceKey key;
    uint8_t port;
    std::string text;
};
struct ReportServer {
    DeviceKey key;
    uint32_t kind;
    std::string text;
};

// Each pair gets the same bytes whatever the request code was. A payload may suit several
// decoders, and one that refuses it simply ends its own check.
void check_requests(const Bytes& p)
{
    // encode_device_key writes into the caller's buffer instead of returning bytes, so the lambda
    // supplies one of exactly DEVICE_KEY_SIZE.
    check_round_trip<DeviceKey>(p, decode_device_key, [](const DeviceKey& k) {
        Bytes out(DEVICE_KEY_SIZE);
        encode_device_key(k, out.data());
        return out;
    });
    check_round_trip<SearchRequest>(p, decode_search, encode_search);
    check_round_trip<LoginRequest>(p, decode_login, encode_login);
    check_round_trip<ComCreateRequest>(p, decode_com_create, encode_com_create);
    check_round_trip<uint16_t>(p, decode_com_number, encode_com_number);
    // The text field's width is not part of the payload, so both lambdas capture the same `width`;
    // decoding with one and encoding with another would test a layout no pair shares.
    for (size_t width : { TEXT_VALUE_SIZE, KEY_ADDRESS_SIZE, LOGIN_PASSWORD_SIZE }) {
        check_round_trip<KeyText>(
            p,
            [width](const uint8_t* d, size_t n, KeyText* v) { return decode_key_text(d, n, width, &v->key, &v->text); },
            [width](const KeyText& v) { return encode_key_text(v.key, v.text, width); });
    }
    // The firmware path fills the payload to its end, without a zero.
    check_round_trip<KeyText>(
        p,
        [](const uint8_t* d, size_t n, KeyText* v) {
            // This pair stands outside the width loop because its encoder is
            // encode_firmware_update, which takes no width, while the decoder is the shared one
            // and needs a limit.
            return decode_key_text(d, n, FIRMWARE_PATH_MAX + 1, &v->key, &v->text);
        },
        [](const KeyText& v) { return encode_firmware_update(v.key, v.text); });
    check_round_trip<KeyU32>(
        p, [](const uint8_t* d, size_t n, KeyU32* v) { return decode_key_u32(d, n, &v->key, &v->value); },
        [](const KeyU32& v) { return encode_key_u32(v.key, v.value); });
    check_round_trip<KeyU16>(
        p, [](const uint8_t* d, size_t n, KeyU16* v) { return decode_key_u16(d, n, &v->key, &v->value); },
        [](const KeyU16& v) { return encode_key_u16(v.key, v.value); });
    check_round_trip<KeyByte>(
        p, [](const uint8_t* d, size_t n, KeyByte* v) { return decode_key_byte(d, n, &v->key, &v->value); },
        [](const KeyByte& v) { return encode_key_byte(v.key, v.value); });
    check_round_trip<PortText>(
        p, [](const uint8_t* d, size_t n, PortText* v) { return decode_port_text(d, n, &v->key, &v->port, &v->text); },
        [](const PortText& v) { return encode_port_text(v.key, v.port, v.text); });
    check_round_trip<ReportServer>(
        p,
        [](const uint8_t* d, size_t n, ReportServer* v) {
            return decode_report_server(d, n, &v->key, &v->kind, &v->text);
        },
        [](const ReportServer& v) { return encode_report_server(v.key, v.kind, v.text); });
    check_round_trip<SerialSettingsRequest>(p, decode_serial_settings, encode_serial_settings);
}

// The reply holders keep the status beside the value, since the reply encoders take it as their
// first argument and a lost status must show up in the bytes.
struct StatusU32 {
    uint8_t status;
    uint32_t value;
};
struct StatusU16 {
    uint8_t status;
    uint16_t value;
};
struct StatusU8 {
    uint8_t status;
    uint8_t value;
};
struct StatusText {
    uint8_t status;
    std::string text;
};
struct StatusKindText {
    uint8_t status;
    uint32_t kind;
    std::string text;
};
struct StatusRecord {
    uint8_t status;
    DiscoveryRecord record;
};
struct StatusMap {
    uint8_t status;
    com::ComSet coms;
};
struct Firmware {
    uint8_t status;
    int32_t result;
    uint8_t upload_s, reboot_s;
};
// This reply holder has no status: its decoder hands out three texts and its encoder takes the
// same three.
struct Product {
    std::string series, version, extra;
};

// These get the payload the request decoders had, so one input exercises both directions of the
// pipe.
void check_replies(const Bytes& p)
{
    check_round_trip<StatusU32>(
        p, [](const uint8_t* d, size_t n, StatusU32* v) { return decode_reply_u32(d, n, &v->status, &v->value); },
        [](const StatusU32& v) { return reply_u32(v.status, v.value); });
    check_round_trip<StatusU16>(
        p, [](const uint8_t* d, size_t n, StatusU16* v) { return decode_reply_u16(d, n, &v->status, &v->value); },
        [](const StatusU16& v) { return reply_u16(v.status, v.value); });
    check_round_trip<StatusU8>(
        p, [](const uint8_t* d, size_t n, StatusU8* v) { return decode_reply_u8(d, n, &v->status, &v->value); },
        [](const StatusU8& v) { return reply_u8(v.status, v.value); });
    check_round_trip<StatusText>(
        p, [](const uint8_t* d, size_t n, StatusText* v) { return decode_reply_text(d, n, &v->status, &v->text); },
        [](const StatusText& v) { return reply_text(v.status, v.text); });
    check_round_trip<StatusKindText>(
        p,
        [](const uint8_t* d, size_t n, StatusKindText* v) {
            return decode_reply_report_server(d, n, &v->status, &v->kind, &v->text);
        },
        [](const StatusKindText& v) { return reply_report_server(v.status, v.kind, v.text); });
    check_round_trip<StatusRecord>(
        p,
        [](const uint8_t* d, size_t n, StatusRecord* v) {
            return decode_reply_search_result(d, n, &v->status, &v->record);
        },
        [](const StatusRecord& v) { return reply_search_result(v.status, v.record); });
    check_round_trip<StatusMap>(
        p, [](const uint8_t* d, size_t n, StatusMap* v) { return decode_reply_com_map(d, n, &v->status, &v->coms); },
        [](const StatusMap& v) { return reply_com_map(v.status, v.coms); });
    check_round_trip<Firmware>(
        p,
        [](const uint8_t* d, size_t n, Firmware* v) {
            return decode_reply_firmware(d, n, &v->status, &v->result, &v->upload_s, &v->reboot_s);
        },
        [](const Firmware& v) { return reply_firmware(v.status, v.result, v.upload_s, v.reboot_s); });
    check_round_trip<Product>(
        p,
        [](const uint8_t* d, size_t n, Product* v) {
            return decode_reply_product_info(d, n, &v->series, &v->version, &v->extra);
        },
        [](const Product& v) { return reply_product_info(v.series, v.version, v.extra); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input as one received frame: a frame that passes its check is framed the same again.
    FrameView view;
    // A refused frame is no failure here; the same input goes on to the notice check and the
    // framing below.
    if (decode_frame(data, size, &view) == FrameError::None) {
        // The view points into the input, not to a copy. Head, payload and one closing byte must
        // account for the whole input: a 10-byte payload needs a size of GUI_FRAME_HEAD + 11.
        FUZZ_CHECK(view.payload == data + GUI_FRAME_HEAD && view.length + GUI_FRAME_HEAD + 1 == size);
        std::vector<uint8_t> again;
        FUZZ_CHECK(encode_frame(view.tag, view.code, view.payload, view.length, &again));
        FUZZ_CHECK(again == std::vector<uint8_t>(data, data + size));
    }
    PipeNotice notice {};
    if (decode_notice(data, size, &notice))
        FUZZ_CHECK(encode_notice(notice) == std::vector<uint8_t>(data, data + size));
    // Tag and code take one byte each; an input of exactly two bytes goes on with an empty
    // payload.
    if (size < 2)
        return 0;

    // The input as tag, code and payload.
    std::vector<uint8_t> frame;
    // Too long a payload is the one accepted reason for a refusal, so a refusal at or below
    // GUI_PAYLOAD_MAX fails the check.
    if (!encode_frame(data[0], data[1], data + 2, size - 2, &frame)) {
        FUZZ_CHECK(size - 2 > GUI_PAYLOAD_MAX);
        return 0;
    }
    // `view` is reused and now points into `frame`, which must stay unchanged until the payload
    // has been copied.
    FUZZ_CHECK(decode_frame(frame.data(), frame.size(), &view) == FrameError::None);
    FUZZ_CHECK(view.tag == data[0] && view.code == data[1] && view.length == size - 2);
    // The copy cuts off the frame's closing byte. Decoding in place would let a read one byte too
    // far land on it unnoticed.
    const Bytes payload(view.payload, view.payload + view.length);
    check_requests(payload);
    check_replies(payload);
    return 0;
}
