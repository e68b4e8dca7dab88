// The rules by which the bus follows a port's applications, fed with the opens, writes and
// closes the system reports: holders, endings, the hold at an ending, and openings that go on as
// one where a later application wrote before the ending was seen.
#include "plat_pty_openings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds `events` in order: O an open, W a write, C a close, '.' the end of what one read of the
// events brought (a settle), R a release. The steps of the last settle, as words.
std::string feed(plat::PtyOpenings& o, const std::string& events)
{
    std::string last;
    for (char e : events) {
        if (e == 'O')
            o.heard_open();
        else if (e == 'W')
            o.heard_write();
        else if (e == 'C')
            o.heard_close([] { return -1; });
        else if (e == 'R')
            o.release();
        else if (e == '.') {
            const auto s = o.settle();
            last = std::string(s.end_opening ? "end " : "") + (s.keep_input ? "keep " : "") + (s.hold ? "hold " : "")
                + (s.let_go ? "let-go " : "") + (s.changed ? "tell" : "");
        }
    }
    return last;
}

TEST(PtyOpenings, EndingsHoldTheNextBytesUnlessALaterApplicationWroteFirst)
{
    struct Case {
        const char* events;
        int holders;
        uint32_t endings;
        bool held, merged;
        const char* steps;
    } cases[] = {
        { "OW.", 1, 0, false, false, "tell" },
        { "OWC.", 0, 1, true, false, "end hold tell" },
        // The next application opened before the ending was read: held, it wrote nothing yet.
        { "OWCO.", 1, 1, true, false, "end hold tell" },
        // ... and it wrote: its bytes follow the ended ones in the pty, nothing can split them.
        { "OWCOW.", 1, 1, false, true, "end keep tell" },
        // A write heard while held came before the hold: the two go on as one.
        { "OWC.OW.", 1, 1, false, true, "let-go tell" },
        // Everybody is gone again: whoever wrote, nobody is left to cross into.
        { "OWCOWC.", 0, 2, true, false, "end hold tell" },
        { "OWC.OC.", 0, 2, true, false, "end tell" },
        // A port held by two or three: one leaving ends nothing.
        { "OOWC.", 1, 0, false, false, "tell" },
        { "OOOC.", 2, 0, false, false, "tell" },
        { "OWC.R", 0, 1, false, false, "end hold tell" },
        { "OWC.RO.", 1, 1, false, false, "tell" },
        // Released, then written to: an ordinary write.
        { "OWC.ROW.", 1, 1, false, false, "tell" },
        // Nothing heard since the last settle: nothing to do.
        { "OWC..", 0, 1, true, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        plat::PtyOpenings o;
        EXPECT_EQ(feed(o, c.events), c.steps);
        EXPECT_EQ(o.state().holders, c.holders);
        EXPECT_EQ(o.state().endings, c.endings);
        EXPECT_EQ(o.state().held, c.held);
        EXPECT_EQ(o.state().merged, c.merged);
    }
}

// Once opens or closes went unheard, the holders are looked up: at the overflow, and at each
// close until one finds none left (a descriptor shared by two processes is seen twice).
TEST(PtyOpenings, AfterLostEventsEveryCloseCountsTheHoldersAnew)
{
    plat::PtyOpenings o;
    o.heard_open();
    o.found(3, true);
    EXPECT_EQ(o.state().holders, 3);
    o.heard_close([] { return 2; });
    EXPECT_EQ(o.state().holders, 2);
    o.heard_close([] { return 0; });
    EXPECT_EQ(o.state().endings, 1u);
    EXPECT_TRUE(o.settle().hold);
    o.release();
    // Sure again: closes count down.
    o.heard_open();
    o.heard_close([] { return 5; });
    EXPECT_EQ(o.state().endings, 2u);

    // The overflow itself found nobody: the opening that was held ended.
    plat::PtyOpenings p;
    p.heard_open();
    p.found(0, true);
    EXPECT_EQ(p.state().endings, 1u);
    EXPECT_TRUE(p.settle().end_opening);
}

// A write heard while no holder is counted comes from a program whose open went unheard: it
// holds the port, and its close is counted by looking.
TEST(PtyOpenings, AWriteFromAnUnheardOpenCountsItsWriter)
{
    plat::PtyOpenings o;
    o.heard_write();
    EXPECT_EQ(o.state().holders, 1);
    EXPECT_TRUE(o.settle().changed);
    int looks = 0;
    o.heard_close([&] {
        ++looks;
        return 0;
    });
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(o.state().endings, 1u);
}

// Once two or more held the port the count is worth a look; what the look finds is the count.
TEST(PtyOpenings, APortThatTwoHeldIsWorthALook)
{
    plat::PtyOpenings o;
    o.heard_open();
    EXPECT_FALSE(o.worth_a_look());
    o.heard_open();
    EXPECT_TRUE(o.worth_a_look());
    o.heard_close([] { return -1; });
    o.settle();
    o.found(0, false); // the other close went unheard
    EXPECT_FALSE(o.worth_a_look());
    EXPECT_EQ(o.state().holders, 0);
    EXPECT_EQ(o.state().endings, 1u);
    EXPECT_TRUE(o.settle().hold);

    // A look that finds two holders is worth another after more opens or closes; the closes after
    // it are counted, not looked for.
    plat::PtyOpenings q;
    q.heard_open();
    q.found(2, false);
    EXPECT_TRUE(q.worth_a_look());
    q.heard_close([] {
        ADD_FAILURE() << "looked for the holders";
        return 0;
    });
    EXPECT_EQ(q.state().holders, 1);
}

} // namespace
