// Output channels: buffering, in-memory capture, formatting and the handling
// of write failures (strict channels report once, lax ones stay silent).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kit/chan.h"
#include "kit/errors.h"

namespace {

std::string contents(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return "<unreadable>";
  std::string got;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
  fclose(f);
  return got;
}

TEST(KitChan, MemoryChannelCollectsPendingBytes) {
  kit::Chan c;
  c.put('a');
  c.write("bc");
  EXPECT_EQ(c.str(), "abc");
  std::string big(200000, 'x');
  c.write(big);
  c.put('y');
  EXPECT_EQ(c.str(), "abc" + big + "y");
  c.clear_str();
  EXPECT_EQ(c.str(), "");
}

TEST(KitChan, Formatting) {
  EXPECT_EQ(kit::sprintf("%s-%4d|", "ab", 7), "ab-   7|");
  std::string long_arg(1000, 'z');
  EXPECT_EQ(kit::sprintf("<%s>", long_arg.c_str()), "<" + long_arg + ">");
  kit::Chan c;
  kit::printf(c, "%d+%d", 1, 2);
  EXPECT_EQ(c.str(), "1+2");
}

TEST(KitChan, CaptureRedirectsStandardChannels) {
  kit::Capture cap;
  kit::out().write("to out");
  kit::err().write("to err");
  EXPECT_EQ(cap.out(), "to out");
  EXPECT_EQ(cap.err(), "to err");
}

TEST(KitChan, FileChannelWritesEverything) {
  char path[] = "/tmp/kit_chan_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    kit::Chan c(fd, path, true, true);
    for (int i = 0; i < 100000; ++i) {
      std::string line = std::to_string(i) + "\n";
      c.write(line);
      expected += line;
    }
    c.write(std::string(300000, 'q'));
    expected += std::string(300000, 'q');
    c.close();
  }
  std::string got = contents(path);
  unlink(path);
  EXPECT_EQ(got, expected);
}

// The file is emptied on another thread: what was there before never shows
// through, whether the channel writes, only flushes, or is just dropped.
TEST(KitChan, TruncationInTheBackgroundComesBeforeEveryByte) {
  char path[] = "/tmp/kit_chan_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string old(1 << 20, 'o');
  auto refill = [&] { ASSERT_EQ(::pwrite(fd, old.data(), old.size(), 0), ssize_t(old.size())); };
  refill();
  {
    kit::Chan c(fd, path, true, false);
    c.truncate_in_background();
    c.write("new");
    c.close();
  }
  EXPECT_EQ(contents(path), "new");
  refill();
  {
    kit::Chan c(fd, path, true, false);
    c.truncate_in_background();
    c.flush();
    EXPECT_EQ(contents(path), "");
  }
  refill();
  {
    kit::Chan c(fd, path, true, false);
    c.truncate_in_background();
    c.settle();
    EXPECT_EQ(contents(path), "");
  }
  refill();
  { kit::Chan(fd, path, true, false).truncate_in_background(); }
  EXPECT_EQ(contents(path), "");
  refill();
  {
    kit::Chan c(fd, path, true, false);
    c.truncate_in_background();
    c.truncate_in_background();  // the first one is waited for
  }
  EXPECT_EQ(contents(path), "");
  ::close(fd);
  unlink(path);
}

// Held until its channel is settled, the truncation comes as late as it may:
// a write that did not wait for it would be erased, a channel dropped without
// waiting would leave the old bytes. Every way of writing and ending a
// channel leaves exactly its own bytes.
TEST(KitChan, HeldTruncationStillComesBeforeEveryByte) {
  struct Holding {
    Holding() { kit::Chan::hold_truncations(true); }
    ~Holding() { kit::Chan::hold_truncations(false); }
  } holding;
  char path[] = "/tmp/kit_chan_XXXXXX";
  int tmp = mkstemp(path);
  ASSERT_GE(tmp, 0);
  ::close(tmp);
  const std::string old(1 << 20, 'o');
  const std::string big(1 << 19, 'b');  // past the buffer: written straight through
  struct Ending {
    const char* name;
    std::function<void(kit::Chan&)> use;
    std::string left;
  };
  const std::vector<Ending> endings = {
      {"written, closed",
       [](kit::Chan& c) {
         c.write("new");
         c.close();
       },
       "new"},
      {"written, dropped", [](kit::Chan& c) { c.put('x'); }, "x"},
      {"written in place",
       [](kit::Chan& c) {
         std::memcpy(c.room(3), "new", 3);
         c.commit(3);
       },
       "new"},
      {"written straight through",
       [&](kit::Chan& c) {
         c.write(big);
         c.write("!");
       },
       big + "!"},
      {"flushed", [](kit::Chan& c) { c.flush(); }, ""},
      {"settled", [](kit::Chan& c) { c.settle(); }, ""},
      {"closed", [](kit::Chan& c) { c.close(); }, ""},
      {"dropped", [](kit::Chan&) {}, ""},
      {"truncated twice", [](kit::Chan& c) { c.truncate_in_background(); }, ""},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    {
      FILE* f = fopen(path, "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(fwrite(old.data(), 1, old.size(), f), old.size());
      ASSERT_EQ(fclose(f), 0);
    }
    int fd = open(path, O_WRONLY);
    ASSERT_GE(fd, 0);
    {
      kit::Chan c(fd, path, true, true);
      c.truncate_in_background();
      EXPECT_TRUE(contents(path) == old) << "the truncation was not held";
      e.use(c);
    }
    std::string got = contents(path);
    EXPECT_EQ(got.size(), e.left.size());
    EXPECT_TRUE(got == e.left) << got.substr(0, 100);
  }
  unlink(path);
}

// A failure to empty the file is reported by whatever waits for it first,
// once, and the channel writes nothing after it.
TEST(KitChan, FailedTruncationIsFatalOnce) {
  char path[] = "/tmp/kit_chan_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "old", 3), 3);
  int ro = open(path, O_RDONLY);  // a descriptor that cannot truncate
  ASSERT_GE(ro, 0);
  for (bool by_write : {true, false}) {
    kit::Chan c(ro, "'out.lus'", true, false);
    c.truncate_in_background();
    try {
      if (by_write) {
        c.write(std::string(1 << 20, 'x'));  // past the buffer: a write
      } else {
        c.settle();
      }
      FAIL() << "the truncation succeeded";
    } catch (const kit::Fatal& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("cannot truncate 'out.lus': ")) << e.what();
    }
    EXPECT_NO_THROW(c.settle());
    EXPECT_NO_THROW(c.flush());
  }
  EXPECT_EQ(contents(path), "old");
  ::close(ro);
  ::close(fd);
  unlink(path);
}

TEST(KitChan, StrictChannelReportsFailureOnceThenDrops) {
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  kit::Chan c(fd, "out.lus", true, true);
  c.write("hello");
  try {
    c.flush();
    FAIL() << "flush to /dev/full succeeded";
  } catch (const kit::Fatal& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write out.lus: No space left on device");
  }
  c.write("more");
  EXPECT_NO_THROW(c.flush());
  EXPECT_NO_THROW(c.close());
}

TEST(KitChan, LaxChannelIgnoresFailures) {
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  kit::Chan c(fd, "standard error", false, true);
  c.write(std::string(200000, 'e'));
  EXPECT_NO_THROW(c.flush());
  EXPECT_NO_THROW(c.close());
}

TEST(KitChan, DestructorNeverThrows) {
  int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_NO_THROW({
    kit::Chan c(fd, "x", true, true);
    c.write("pending");
  });
}

TEST(KitChan, WritesInPlaceAcrossTheBufferEnd) {
  kit::Chan c;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    c.write("ab");
    char* p = c.room(11);
    int n = std::snprintf(p, 11, "%d", i);
    c.commit(static_cast<size_t>(n));
    expected += "ab" + std::to_string(i);
  }
  EXPECT_EQ(c.str(), expected);
}

// Each size class of the fixed-size copies (overlapping loads and stores of
// four, eight and sixteen bytes, single bytes, longer ones), texts taken at
// various offsets and written one after the other: each must put exactly its
// bytes and end where the next one starts.
TEST(KitChan, InPlaceWritersCopyEveryLength) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += static_cast<char>('a' + i % 26);
  text += std::string(16, '\0');  // what `put_chunks` may read past the text
  std::string expected;
  kit::Chan c;
  for (size_t n = 0; n <= 64; ++n) {
    char* start = c.room(256);
    char* q = kit::put8(start, "<n>     ", 3);
    q = kit::put_name(q, text.data() + n % 7, n);
    q = kit::put_chunks(q, std::string_view(text.data() + n % 5, n));
    c.commit(static_cast<size_t>(kit::put8(q, "|       ", 1) - start));
    expected += "<n>" + text.substr(n % 7, n) + text.substr(n % 5, n) + "|";
  }
  EXPECT_EQ(c.str(), expected);
}

}  // namespace
