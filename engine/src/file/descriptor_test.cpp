/*
 * Checks single ownership of a descriptor and the two loops that write or copy everything, on real
 * pipes and files. Pipes give partial writes and a source that the kernel's file copy refuses.
 */
#include "file/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "file/testing_internal.h"

namespace {

// Asks for the descriptor's flags, which fails on a closed one. The answer holds only while
// nothing else has been given the same number.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Descriptor, ClosesOnceWhenItsLastOwnerGoes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  {
    file::Descriptor first(ends[0]);
    const file::Descriptor second(std::move(first));
    // The moved-from owner holds -1 and closes nothing, so the end of the block closes the pipe
    // once.
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(second.get(), ends[0]);
    EXPECT_TRUE(is_open(ends[0]));
  }
  EXPECT_FALSE(is_open(ends[0]));
}

TEST(Descriptor, WritesEverythingOrTellsTheSystemsError) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const file::Descriptor reading(ends[0]);
  std::string read_back;
  // The reader must run alongside: with nobody emptying the pipe, write_all would wait forever
  // once it is full.
  std::thread reader([&] {
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(reading.get(), buffer, sizeof buffer)) > 0) {
      read_back.append(buffer, static_cast<std::size_t>(got));
    }
  });
  // Far more than a pipe holds, so the bytes go in several partial writes.
  const std::string bytes(1 << 20, 'x');
  {
    const file::Descriptor writing(ends[1]);
    EXPECT_TRUE(file::write_all(writing.get(), bytes));
  }  // the closed writing end ends the reader
  reader.join();
  EXPECT_EQ(read_back, bytes);

  const auto refused = file::write_all(reading.get(), "x");  // a reading end
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), Error::from_errno(EBADF).text());
}

// From the current offset to the end, whether the kernel copies (two
// files) or a buffer does (a pipe as the source).
TEST(Descriptor, CopiesAllFromTheCurrentOffset) {
  const auto folder = file::testing::fresh_folder("orvane-file", "copy-all");
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + i % 26);
  std::ofstream(folder / "source", std::ios::binary) << bytes;
  const auto read_back = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  const file::Descriptor source(::open((folder / "source").c_str(), O_RDONLY));
  // Both offsets matter: the first 10 bytes are left out, and the copy goes on after "head:".
  ASSERT_EQ(::lseek(source.get(), 10, SEEK_SET), 10);
  {
    const file::Descriptor copy(
        ::open((folder / "copy").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    ASSERT_TRUE(file::write_all(copy.get(), "head:"));
    ASSERT_TRUE(file::copy_all(source.get(), copy.get()));
  }
  EXPECT_EQ(read_back(folder / "copy"), "head:" + bytes.substr(10));

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const file::Descriptor reading(ends[0]);
  std::thread writer([&] {
    const file::Descriptor writing(ends[1]);
    (void)file::write_all(writing.get(), bytes);
  });
  {
    const file::Descriptor copy(
        ::open((folder / "piped").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    // Ends when the writer thread closes its end; until then a read on the empty pipe waits.
    EXPECT_TRUE(file::copy_all(reading.get(), copy.get()));
  }
  writer.join();
  EXPECT_EQ(read_back(folder / "piped"), bytes);

  // The first copy left the source at its end. Without going back there would be nothing to copy
  // and no write to be refused.
  ASSERT_EQ(::lseek(source.get(), 0, SEEK_SET), 0);
  const auto refused = file::copy_all(source.get(), reading.get());  // a reading end
  ASSERT_FALSE(refused);
  std::filesystem::remove_all(folder);
}

}  // namespace
