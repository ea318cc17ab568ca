// SPDX-License-Identifier: MIT
// The line reader must hand out exactly the pieces fgets() with a 512-byte buffer returns.
#include "common/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "temp_file.h"

namespace {

using osdprobe::LineReader;

// Drains one file twice, through fgets() and through LineReader, and expects the two lists of
// pieces to be equal. The fixed texts sit on either side of the piece limit. A pipe fed byte by
// byte and an invalid descriptor then cover input that a plain file never gives. The reader helper
// does not close its descriptor, so that stays with the caller.
std::vector<std::string> pieces_from_fgets(const std::string& path, int buffer_size) {
  std::vector<std::string> out;
  FILE* f = std::fopen(path.c_str(), "r");
  char buf[512];
  while (std::fgets(buf, buffer_size, f) != nullptr) out.emplace_back(buf);
  std::fclose(f);
  return out;
}

std::vector<std::string> pieces_from_reader(int fd, std::size_t max_piece = LineReader::kMaxPiece) {
  std::vector<std::string> out;
  LineReader reader(fd, max_piece);
  std::string_view piece;
  while (reader.next(piece)) {
    // Looks one past the view's end: the reader must leave a NUL there, as fgets() does.
    EXPECT_EQ(piece.data()[piece.size()], '\0');
    out.emplace_back(piece);
  }
  return out;
}

struct Case {
  const char* name;
  std::string text;
};

// With a 512-byte buffer fgets() stores at most 511 characters. So 510 letters and their newline
// come as one piece, while 511 letters fill a piece and the newline follows alone.
std::vector<Case> cases() {
  std::string many;
  for (int i = 0; i < 300; ++i) many += "line " + std::to_string(i) + std::string(i % 37, 'x') + "\n";
  return {
      {"empty", ""},
      {"one_line", "cpu  1 2 3 4\n"},
      {"no_final_newline", "a\nb"},
      {"510_chars_arrive_whole", std::string(510, 'a') + "\nnext\n"},
      {"511_chars_split_before_newline", std::string(511, 'b') + "\nnext\n"},
      {"255_chars_split_in_a_256_buffer", std::string(255, 'e') + "\nnext\n"},
      {"long_line_in_pieces", std::string(1300, 'c') + "\n"},
      {"long_last_line_without_newline", std::string(1025, 'd')},
      {"blank_lines", "\n\n\nx\n\n"},
      {"crosses_read_buffer", many},
  };
}

TEST(LineReader, PiecesMatchFgets) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const osdprobe::test::TempFile file(c.text);
    const char* path = file.path();
    // 512 is the procfs readers' buffer, 256 the profile reader's.
    for (int buffer_size : {512, 256}) {
      SCOPED_TRACE(buffer_size);
      osdprobe::UniqueFd in = osdprobe::open_for_reading(path);
      ASSERT_TRUE(in);
      // fgets() keeps one byte for the NUL, so a buffer of 512 compares with pieces of at most
      // 511.
      EXPECT_EQ(pieces_from_reader(in.get(), static_cast<std::size_t>(buffer_size) - 1),
                pieces_from_fgets(path, buffer_size));
    }
  }
}

TEST(LineReader, ShortReadsFromAPipeStillGiveWholeLines) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const std::string text = "first line\n" + std::string(700, 'z') + "\nlast";
  std::thread writer([&] {
    for (char ch : text) (void)!write(p[1], &ch, 1);
    // Gives the reader its end of file. Without it the read after "last", which has no newline,
    // would wait forever.
    close(p[1]);
  });
  auto got = pieces_from_reader(p[0]);
  writer.join();
  close(p[0]);
  std::vector<std::string> want = {"first line\n", std::string(511, 'z'),
                                   std::string(189, 'z') + "\n", "last"};
  EXPECT_EQ(got, want);
}

TEST(LineReader, ReadErrorEndsTheFile) {
  LineReader reader(-1);
  std::string_view piece;
  EXPECT_FALSE(reader.next(piece));
  EXPECT_FALSE(reader.next(piece));
}

}  // namespace
