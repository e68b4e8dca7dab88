// Save and reboot of one box over a scripted request channel: both requests and their key, the
// pending address taken over and the reboot countdown.
#include "fake_channel.h"
#include "jobs/save_reboot.h"

#include "gui_codes.h"

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// Only an IPv4 address is pending here. NewIPv6 is left unset, so a completed reboot has to
// replace IPv4 and keep IPv6.
CDeviceInfo Device()
{
    CDeviceInfo d;
    d.Mac = "00:90:E8:11:22:33";
    d.IPv4 = "192.168.1.20";
    d.IPv6 = "fe80::20";
    d.NewIPv4 = "192.168.1.77";
    d.AddressChangePending = 1;
    return d;
}

// The engine: save answered by `save`, reboot by `reboot` (empty: no reply).
std::function<std::vector<ReplyFrame>(const SentFrame&)> Engine(Bytes save, Bytes reboot)
{
    // The payloads are captured by value because the channel calls this function after Engine has
    // returned and its parameters are gone.
    return [save, reboot](const SentFrame& f) {
        const Bytes& p = f.code == GUI_REQ_SAVE ? save : reboot;
        return p.empty() ? std::vector<ReplyFrame> {} : std::vector<ReplyFrame> { ReplyTo(f.code, p) };
    };
}

// Both sides: the requests with the device's key, then their replies applied to the device.
bool SaveAndReboot(CDeviceInfo& device, FakeChannel& channel, bool use_ipv6)
{
    // The key is built before any reply is applied, so both requests carry the address the box
    // still answers at, not the pending one.
    const SaveRebootReplies replies = SendSaveAndReboot(channel, KeyOf(device, use_ipv6));
    return ApplySaveAndReboot(device, replies);
}

} // namespace

TEST(SaveAndReboot, BothAcceptedTheBoxIsAtItsNewAddressAndCountsItsRebootDown)
{
    CDeviceInfo device = Device();
    FakeChannel channel;
    // A reply's first byte is 1 for accepted. In the reboot reply the second byte is the countdown
    // in seconds, so { 1, 45 } ends as RebootCountdown 45.
    channel.script = Engine({ 1 }, { 1, 45 });
    EXPECT_TRUE(SaveAndReboot(device, channel, true));

    EXPECT_EQ(channel.codes(), (std::vector<int> { GUI_REQ_SAVE, GUI_REQ_REBOOT }));
    for (const SentFrame& f : channel.sent()) {
        DeviceKey key;
        ASSERT_EQ(f.payload.size(), DEVICE_KEY_SIZE);
        ASSERT_TRUE(decode_device_key(f.payload.data(), f.payload.size(), &key));
        EXPECT_EQ(key.address, "fe80::20");
        EXPECT_EQ(key.mac, device.Mac);
    }
    EXPECT_EQ(device.IPv4, "192.168.1.77");
    // Once taken over, the pending address is emptied along with its flag, so it cannot be applied
    // a second time.
    EXPECT_EQ(device.NewIPv4, "");
    EXPECT_EQ(device.IPv6, "fe80::20") << "no new IPv6 address was pending";
    EXPECT_EQ(device.AddressChangePending, 0);
    EXPECT_EQ(device.RebootCountdown, 45);
}

TEST(SaveAndReboot, ARebootReplyWithoutItsLengthCountsThirtySeconds)
{
    // A missing second byte and a second byte of 0 both mean that the box gave no length, and both
    // fall back to the default.
    for (const Bytes& reply : { Bytes { 1 }, Bytes { 1, 0 } }) {
        SCOPED_TRACE(reply.size());
        CDeviceInfo device = Device();
        FakeChannel channel;
        channel.script = Engine({ 1 }, reply);
        EXPECT_TRUE(SaveAndReboot(device, channel, false));
        EXPECT_EQ(device.RebootCountdown, DEFAULT_REBOOT_SECONDS);
        DeviceKey key;
        ASSERT_TRUE(decode_device_key(channel.sent()[0].payload.data(), DEVICE_KEY_SIZE, &key));
        EXPECT_EQ(key.address, "192.168.1.20");
    }
}

TEST(SaveAndReboot, AFailedRequestLeavesTheDeviceAsItWas)
{
    // The reboot reply is scripted even where the save fails, so a list with the save alone shows
    // that the reboot was withheld, not just unanswered. In { 0, 30 } the refusal counts and the
    // 30 seconds are ignored.
    struct Case {
        const char* what;
        Bytes save, reboot;
        std::vector<int> sent;
    } cases[] = {
        { "save refused", { 0 }, { 1, 30 }, { GUI_REQ_SAVE } },
        { "save unanswered", {}, { 1, 30 }, { GUI_REQ_SAVE } },
        { "reboot refused", { 1 }, { 0, 30 }, { GUI_REQ_SAVE, GUI_REQ_REBOOT } },
        { "reboot unanswered", { 1 }, {}, { GUI_REQ_SAVE, GUI_REQ_REBOOT } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDeviceInfo device = Device();
        FakeChannel channel;
        channel.script = Engine(c.save, c.reboot);
        EXPECT_FALSE(SaveAndReboot(device, channel, false));
        EXPECT_EQ(channel.codes(), c.sent);
        // Even after an accepted save, a failed reboot keeps the new address pending, because the
        // box has not restarted and still uses the old one.
        EXPECT_EQ(device.IPv4, "192.168.1.20");
        EXPECT_EQ(device.NewIPv4, "192.168.1.77");
        EXPECT_EQ(device.AddressChangePending, 1);
        EXPECT_EQ(device.RebootCountdown, 0);
    }
}
