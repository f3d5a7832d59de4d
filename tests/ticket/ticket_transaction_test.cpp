// The transaction's undo, in process: what it removes is only ever what this run put in place.

#include "tools/ticket/ticket_transaction.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A report at the report's path with bytes other than this run's is someone else's, written since:
// the undo leaves it.
TEST(Undo, RemovesAReportOnlyWhenItsBytesAreThisRuns) {
    std::string pattern = (fs::temp_directory_path() / "ticket-undo-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    for (bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "this run's report" : "another report");
        Transaction transaction;
        transaction.folder = (root / "copies").string();
        transaction.report = (root / "report.csv").string();
        transaction.reportBytes = "the report of this run";
        PlanPlaces(transaction);
        std::ofstream(transaction.report, std::ios::binary)
            << (ours ? transaction.reportBytes : "written since");
        Undone done;
        EXPECT_EQ(Undo(transaction, done), std::vector<std::string>());
        EXPECT_EQ(fs::exists(transaction.report), !ours);
    }
    fs::remove_all(root);
}

} // namespace
