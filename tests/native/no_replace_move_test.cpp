/*
 * Tests moving a file to a name that must not be taken yet, on real files in a temporary folder.
 * Each test runs once for every entry of kSteps: the fixture's move passes its paths to the
 * function of the current entry, so all of them answer to the same expectations. The cases are a
 * free name, a taken one, a missing source and many threads racing for one name.
 */
#include "files/no_replace_move.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <thread>

namespace {

// A fresh folder, removed with everything in it when the test ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    path_ = (std::filesystem::temp_directory_path() /
             ("no_replace_" + std::to_string(random()) + std::to_string(random())))
                .string();
    // create_directory returns false for a folder that already exists, so a name clash is reported
    // and not shared silently.
    EXPECT_TRUE(std::filesystem::create_directory(path_));
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void write_text(const std::string& path, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before any move starts.
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, which differs from the texts the tests
// expect.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The move as the system offers it, and the fallback of hard links.
struct Step {
  const char* name;
  tarnivel::MoveResult (*move)(const std::string&, const std::string&);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const Step& step, std::ostream* out) { *out << step.name; }

class MoveWithoutReplacing : public ::testing::TestWithParam<Step> {
 protected:
  tarnivel::MoveResult move(const std::string& from, const std::string& to) {
    return GetParam().move(from, to);
  }
};

TEST_P(MoveWithoutReplacing, TakesAFreeNameAndLeavesNoTemporaryName) {
  ScratchFolder scratch;
  const std::string& folder = scratch.path();
  write_text(folder + "/temp", "new");
  tarnivel::MoveResult result =
      move(folder + "/temp", folder + "/target");
  EXPECT_EQ(result.outcome, tarnivel::MoveOutcome::moved) << result.reason;
  EXPECT_EQ(read_text(folder + "/target"), "new");
  // Hard linking gives the file a second name, so the old one must also be removed for this to
  // hold.
  EXPECT_FALSE(exists(folder + "/temp"));
}

TEST_P(MoveWithoutReplacing, LeavesAnExistingFileAndTheTemporaryOneAsTheyWere) {
  ScratchFolder scratch;
  const std::string& folder = scratch.path();
  write_text(folder + "/temp", "new");
  write_text(folder + "/target", "old");
  tarnivel::MoveResult result =
      move(folder + "/temp", folder + "/target");
  EXPECT_EQ(result.outcome, tarnivel::MoveOutcome::exists);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_EQ(read_text(folder + "/target"), "old");
  EXPECT_EQ(read_text(folder + "/temp"), "new");
}

TEST_P(MoveWithoutReplacing, ReportsAMissingSourceAsAFailure) {
  ScratchFolder scratch;
  const std::string& folder = scratch.path();
  tarnivel::MoveResult result =
      move(folder + "/none", folder + "/target");
  EXPECT_EQ(result.outcome, tarnivel::MoveOutcome::failed);
  EXPECT_FALSE(exists(folder + "/target"));
}

// Many writers released at once for one name: one takes it, every other
// is told it exists, and the file holds the winner's content whole.
TEST_P(MoveWithoutReplacing, ExactlyOneOfManyRacingWritersWins) {
  ScratchFolder scratch;
  const std::string& folder = scratch.path();
  const int writers = 8;
  for (int round = 0; round < 20; ++round) {
    // Every round races for a new name, so the winner of the last round does not decide this one.
    std::string target = folder + "/target" + std::to_string(round);
    std::atomic<bool> go{false};
    std::atomic<int> moved{0}, refused{0}, winner{-1};
    std::thread threads[writers];
    for (int w = 0; w < writers; ++w) {
      std::string temp = target + ".tmp" + std::to_string(w);
      write_text(temp, "writer " + std::to_string(w));
      // temp and w are copied because they change or end with each pass of the loop; the rest is
      // captured by reference and outlives the threads, which are joined below.
      threads[w] = std::thread([&, temp, w] {
        while (!go.load()) std::this_thread::yield();
        tarnivel::MoveResult result = move(temp, target);
        if (result.outcome == tarnivel::MoveOutcome::moved) {
          ++moved;
          winner = w;
        } else if (result.outcome == tarnivel::MoveOutcome::exists) {
          ++refused;
        }
      });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(moved.load(), 1);
    // Failed moves are counted in neither total, so 1 moved and 7 refused out of 8 also proves
    // that none failed.
    EXPECT_EQ(refused.load(), writers - 1);
    // Without a winner the number is still -1, and "writer -1" matches no file.
    EXPECT_EQ(read_text(target), "writer " + std::to_string(winner.load()));
  }
}

const Step kSteps[] = {
    {"SystemMove", &tarnivel::move_without_replacing},
#ifndef _WIN32
    {"HardLinks", &tarnivel::link_without_replacing},
#endif
};

// The names become the suffix of each test's name, which GoogleTest requires to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, MoveWithoutReplacing, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<Step>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
