#include "file/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Descriptor, ClosesOnceWhenItsLastOwnerGoes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  {
    file::Descriptor first(ends[0]);
    const file::Descriptor second(std::move(first));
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

}  // namespace
