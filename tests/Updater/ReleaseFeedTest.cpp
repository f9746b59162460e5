// Reading a releases file: which release is the newest, and which files are refused.
#include "Updater/ReleaseFeed.h"

#include <gtest/gtest.h>

using Updates::ReleaseFeed;

TEST(ReleaseFeedTest, TheNewestIsTheGreatestStableVersionWhateverTheOrder) {
    const std::pair<const char*, const char*> feeds[] = {
        {R"(<release version="2.9"/><release version="2.10"/><release version="2.2"/>)", "2.10"},
        {R"(<release version="1.0"/><release version="1.0.1"/>)", "1.0.1"},
        {R"(<release version="1.1~rc1"/><release version="1.0"/>)", "1.1~rc1"},
        {R"(<release version="1.1"/><release version="1.1~rc1"/>)", "1.1"},
        {R"(<release version="2.0"/><release version="9.0" type="development"/>)", "2.0"},
    };
    for (const auto& [elements, newest] : feeds) {
        const auto parsed = ReleaseFeed::parse(QByteArray("<releases>") + elements + "</releases>");
        ASSERT_TRUE(parsed.error.isEmpty()) << elements;
        ASSERT_TRUE(parsed.newest) << elements;
        EXPECT_EQ(parsed.newest->displayVersionString, newest) << elements;
    }
    // Development releases alone: nothing to offer, which is no error.
    const auto onlyDevelopment =
        ReleaseFeed::parse(R"(<releases><release version="3.0" type="development"/></releases>)");
    EXPECT_TRUE(onlyDevelopment.error.isEmpty());
    EXPECT_FALSE(onlyDevelopment.newest);
}

TEST(ReleaseFeedTest, UnusableFeedsAreErrors) {
    for (const char* feed : {"", "garbage", "<rss/>", "<releases/>", "<releases><release",
                             R"(<releases><release date="2026-01-01"/></releases>)",
                             R"(<releases><release version=""/></releases>)"}) {
        const auto parsed = ReleaseFeed::parse(feed);
        EXPECT_FALSE(parsed.error.isEmpty()) << feed;
        EXPECT_FALSE(parsed.newest) << feed;
    }
}

TEST(ReleaseFeedTest, OnlyWebLinksAreKept) {
    const auto parsed = ReleaseFeed::parse(R"(<releases><release version="2.1">
        <url type="details">javascript:alert(1)</url>
        <artifacts><artifact type="binary"><location>file:///etc/passwd</location></artifact>
        </artifacts></release></releases>)");
    ASSERT_TRUE(parsed.newest);
    EXPECT_FALSE(parsed.newest->notesLink.isValid());
    EXPECT_FALSE(parsed.newest->downloadPage().isValid());
}
