// The planning of a run, in process: where each copy goes in a folder and what it replaces there,
// and which rows of a list conflict.

#include "tools/ticket/ticket_plan.h"

#include "tools/ticket/ticket_text.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each case gets a fresh numbered folder holding the names in present. PlanTargets places one copy
// there and must return exactly one target, together with either the one expected refusal or the
// existing name it would replace and whether that replaces an earlier password's copy.
TEST(PlanTargets, FindsWhatEachCopyReplacesAsWindowsComparesNames) {
    // mkdtemp overwrites the six X's in place, so pattern then holds the new folder's path; data()
    // gives a writable buffer since C++17.
    std::string pattern = (fs::temp_directory_path() / "ticket-plan-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    // The given launcher lies outside every case folder, so only the case that sets launcher makes
    // it one of the names planned against.
    std::ofstream(root / "launcher.exe") << "the launcher";
    struct Case {
        const char* what;
        std::vector<std::string> present; // in the folder; a name ending in "/" is a folder
        bool force;
        // At most one refusal is expected for each case.
        std::string refusal; // empty: none
        // The name of the file the copy would replace, spelled as it is in the folder, not as the
        // copy is.
        std::string existing;
        bool reissue;
        // Only the "launcher itself" case sets this; the others leave it false.
        bool launcher = false; // the file present is the launcher given
    };
    // The planned copy; its password part is masked as *** in every refusal.
    const std::string copy = "VALMO_8$ivan$pw2$.exe";
    // With --force, a name differing in case or an earlier password is accepted and becomes the
    // replaced file. Two files that match either way, the launcher itself, or a folder of the same
    // name are refused even with --force.
    const Case cases[] = {
        {"an empty folder", {}, false, "", "", false},
        {"the same name",
         {"VALMO_8$ivan$pw2$.exe"},
         false,
         "VALMO_8$ivan$***$.exe already exists; add --force to replace it",
         "",
         false},
        {"the same name, forced", {"VALMO_8$ivan$pw2$.exe"}, true, "", "VALMO_8$ivan$pw2$.exe", false},
        {"another letter case",
         {"VALMO_8$IVAN$pw2$.exe"},
         false,
         "VALMO_8$ivan$***$.exe differs only in letter case from VALMO_8$IVAN$***$.exe, which Windows takes "
         "for "
         "the same file; add --force to replace it",
         "",
         false},
        {"another letter case, forced", {"VALMO_8$IVAN$pw2$.exe"}, true, "", "VALMO_8$IVAN$pw2$.exe", false},
        {"an earlier password",
         {"VALMO_8$ivan$pw1$.exe"},
         false,
         "VALMO_8$ivan$***$.exe re-issues the copy made under an earlier password; add --force to replace it",
         "",
         false},
        {"an earlier password in another letter case",
         {"VALMO_8$Ivan$pw1$.exe"},
         false,
         "VALMO_8$ivan$***$.exe re-issues the copy made under an earlier password (VALMO_8$Ivan$***$.exe); "
         "add "
         "--force to replace it",
         "",
         false},
        {"an earlier password, forced", {"VALMO_8$ivan$pw1$.exe"}, true, "", "VALMO_8$ivan$pw1$.exe", true},
        {"another product and other users",
         {"VALMO_PK$ivan$pw1$.exe", "VALMO_8$anna$pw1$.exe"},
         false,
         "",
         "",
         false},
        {"two in other letter case",
         {"VALMO_8$IVAN$pw2$.exe", "VALMO_8$Ivan$pw2$.exe"},
         true,
         "VALMO_8$ivan$***$.exe differs only in letter case from 2 files in its folder, which Windows would "
         "take "
         "for one: keep one of them",
         "",
         false},
        {"two earlier passwords",
         {"VALMO_8$ivan$pw1$.exe", "VALMO_8$ivan$pw0$.exe"},
         true,
         "VALMO_8$ivan$***$.exe: its folder holds 2 copies for the same product and user under different "
         "passwords: keep one of them",
         "",
         false},
        {"the launcher itself",
         {"VALMO_8$ivan$pw2$.exe"},
         true,
         "VALMO_8$ivan$***$.exe is the launcher itself",
         "",
         false,
         true},
        {"a folder", {"VALMO_8$ivan$pw2$.exe/"}, true, "VALMO_8$ivan$***$.exe is a folder", "", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate folder per case keeps earlier cases' files from being seen by later ones.
        fs::path folder = root / std::to_string(++n);
        fs::create_directory(folder);
        // The output folder is the current one, as messages then show bare names.
        fs::current_path(folder);
        std::vector<std::string> names;
        for (const std::string& name : c.present) {
            if (name.back() == '/')
                fs::create_directory(folder / name);
            else
                std::ofstream(folder / name) << "an earlier copy";
            // The trailing "/" only marks the entry as a folder; the name given to PlanTargets
            // drops it.
            names.push_back(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
        }
        // The path is taken from present, so in the launcher case the copy's own name is given as
        // the launcher.
        const fs::path exe = c.launcher ? folder / c.present[0] : root / "launcher.exe";
        std::vector<Target> targets;
        std::vector<std::string> refusals = PlanTargets({{copy, FoldCase(copy), "", ""}}, names,
                                                        {exe.string(), "", "", "", c.force}, targets);
        // A target is returned even when the copy is refused, so targets[0] always exists here.
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(refusals,
                  c.refusal.empty() ? std::vector<std::string>() : std::vector<std::string>{c.refusal});
        // The replaced name and the reissue flag are checked only when the copy is accepted.
        if (c.refusal.empty()) {
            EXPECT_EQ(targets[0].existing, c.existing);
            EXPECT_EQ(targets[0].reissue, c.reissue);
        }
    }
    // Leaves the temporary tree before removing it, as the current folder is still the last case
    // folder.
    fs::current_path(root.parent_path());
    fs::remove_all(root);
}

TEST(PlanRows, RefusesRowsThatMakeOneNameOrOneUsersSecondCopy) {
    TicketList list =
        ReadTicketList("product;user;password\nVALMO_8;ivan;pw\nVALMO_8;IVAN;pw\nVALMO_8;anna;a1\n"
                       "VALMO_8;Anna;a2\nVALMO_PK;anna;a1\n",
                       ListEncoding::kGuess);
    // The whole list is refused, and the messages name each conflicting line against the earlier
    // line it clashes with.
    RowsPlan planned = PlanRows(list, "list.csv", false);
    EXPECT_TRUE(planned.refused);
    EXPECT_EQ(
        planned.messages,
        "ticket: list.csv line 3: makes the same file name as line 2 (Windows ignores letter case in names)\n"
        "ticket: list.csv line 5: is for the same product and user as line 4, under another password: a "
        "folder holds one copy for each\n");
}

} // namespace
