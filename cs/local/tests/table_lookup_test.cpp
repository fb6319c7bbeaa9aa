// TableFile::Get reads each section once; every lookup must still give what the profile
// reader gives for the whole text (first section of a name, first key, case ignored).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "arc_platform.h"
#include "arc_profile.h"
#include "table_file.h"

namespace {

using qel::local::detail::TableFile;

const char* kText =
    "; comment\n"
    "[100]\n"
    "NAME=\"INVOICES\"\n"
    "name=\"second of the name\"\n"
    "EMPTY=\n"
    "LOAD_ID=7\n"
    "\n"
    "[Other]\n"
    "KEEP=\"me\"\n"
    "[100]\n"
    "NAME=\"second section of the name\"\n"
    "EXTRA=1\n"
    "[EmptySection]\n"
    "[Last]\n"
    "KEY = spaced value \n";

// What the profile reader finds, told apart from a missing key by two defaults.
std::optional<std::string> Reader(const char* section, const char* key) {
    char buffer[ARCPROF_MAX_LINE + 2];
    size_t n = ArcPROF_GetFromImage(section, key, "\x01", buffer, sizeof buffer, kText);
    std::string value(buffer, n);
    if (value == "\x01") {
        n = ArcPROF_GetFromImage(section, key, "\x02", buffer, sizeof buffer, kText);
        if (std::string(buffer, n) == "\x02") return std::nullopt;
    }
    return value;
}

TEST(TableLookupTest, EveryLookupGivesWhatTheProfileReaderGives) {
    const char* const kLookups[][2] = {
        {"100", "NAME"}, {"100", "name"},   {"100", "EMPTY"},    {"100", "LOAD_ID"}, {"100", "EXTRA"},
        {"100", "KEEP"}, {"OTHER", "keep"}, {"other", "KEEP"},   {"Other", "NAME"},  {"EmptySection", "X"},
        {"Last", "KEY"}, {"LAST", "key"},   {"missing", "NAME"}, {"10", "NAME"},     {"1000", "NAME"},
        {"", "NAME"},    {"100", ""},       {"100", "NAM"},      {"100", "NAMEX"},   {"Last", "KEY "},
    };
    TableFile table;
    ASSERT_EQ(table.LoadText(kText), CS_OK);
    // Twice over: the second pass reads the sections remembered by the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& lookup : kLookups) {
            EXPECT_EQ(table.Get(lookup[0], lookup[1]), Reader(lookup[0], lookup[1]))
                << "[" << lookup[0] << "] " << lookup[1] << " pass " << pass;
        }
    }
    EXPECT_EQ(table.Get("100", "NAME"), std::optional<std::string>("INVOICES"));
    EXPECT_EQ(table.Get("100", "EXTRA"), std::nullopt) << "only the first section of a name counts";
}

TEST(TableLookupTest, LoadingAnotherTextForgetsTheSections) {
    TableFile table;
    ASSERT_EQ(table.LoadText("[A]\nK=1\n"), CS_OK);
    EXPECT_EQ(table.Get("A", "K"), std::optional<std::string>("1"));
    ASSERT_EQ(table.LoadText("[A]\nK=2\n[B]\nK=3\n"), CS_OK);
    EXPECT_EQ(table.Get("A", "K"), std::optional<std::string>("2"));
    EXPECT_EQ(table.Get("B", "K"), std::optional<std::string>("3"));
}

// The process keeps one copy of each table; every way another process changes the file
// must make the next load read it again, and a copy handed out keeps what it was given.
TEST(TableCopyTest, AChangedFileIsReadAgain) {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "qel_tables_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/ag.tbl";
    const auto value = [&](const char* key) {
        TableFile table;
        EXPECT_EQ(table.Load(path), CS_OK);
        return table.Get("1", key).value_or("-");
    };
    const auto inPlace = [&](const char* text) {
        std::ofstream out(path, std::ios::trunc);
        out << text;
    };
    EXPECT_EQ(value("NAME"), "-") << "a missing file is an empty table";
    ASSERT_EQ(ArcOS_WriteFileAtomic(path.c_str(), "[1]\nNAME=AAAA\n"), 0);
    EXPECT_EQ(value("NAME"), "AAAA") << "a file made after a load of the missing one";
    TableFile before;
    ASSERT_EQ(before.Load(path), CS_OK);
    ASSERT_EQ(ArcOS_WriteFileAtomic(path.c_str(), "[1]\nNAME=BBBB\n"), 0);
    EXPECT_EQ(value("NAME"), "BBBB") << "renamed over it: same size, same second";
    EXPECT_EQ(before.Get("1", "NAME"), std::optional<std::string>("AAAA")) << "a copy keeps its text";
    inPlace("[1]\nNAME=CCCCCC\n");
    EXPECT_EQ(value("NAME"), "CCCCCC") << "written in place, another size";
    EXPECT_EQ(value("NAME"), "CCCCCC") << "the copy of an unchanged file";
    ASSERT_EQ(ArcOS_Unlink(path.c_str()), 0);
    EXPECT_EQ(value("NAME"), "-") << "removed";
    std::filesystem::remove_all(pattern);
}

// A table read before is taken from memory while its file is unchanged; every kind of
// rewrite is seen at the next load, also one of the same size and modification time.
TEST(TableLookupTest, ALoadSeesEveryRewriteOfTheFile) {
    char pattern[] = "/tmp/qel-table-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern, path = dir + "/t.tbl";
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Writes the text in place (or by rename), with an old modification time, so that it
    // may be kept at once.
    auto write = [&](const char* value, bool rename) {
        const std::string target = rename ? dir + "/new" : path;
        std::ofstream(target, std::ios::trunc) << "[T]\nV=" << value << "\n";
        ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), old, 0), 0);
        if (rename) std::filesystem::rename(target, path);
    };
    auto value = [&] {
        TableFile table;
        EXPECT_EQ(table.Load(path), CS_OK);
        return table.Get("T", "V").value_or("<none>");
    };
    struct Step {
        const char* what;
        const char* value;
        bool rename;
    };
    const Step steps[] = {
        {"first read", "aaaa", false},
        {"a rename of the same size and times", "bbbb", true},
        {"a write in place of the same size and times", "cccc", false},
        {"a longer text", "dddddd", false},
    };
    for (const Step& step : steps) {
        write(step.value, step.rename);
        EXPECT_EQ(value(), step.value) << step.what;
        EXPECT_EQ(value(), step.value) << step.what << ", read again";
    }
    std::filesystem::remove(path);
    EXPECT_EQ(value(), "<none>") << "a missing file is an empty table";
    std::filesystem::remove_all(dir);
}

}  // namespace
