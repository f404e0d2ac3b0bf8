// The command channel: order, a gone receiver, and closing.
#include <gtest/gtest.h>

#include <thread>

#include "desktop/worker/channel.h"

namespace velloran_desktop::worker {
namespace {

// Only for commands known to be FileCmds: std::get throws bad_variant_access for any other
// alternative.
std::uint64_t id_of(const std::optional<Cmd>& cmd) { return std::get<FileCmd>(*cmd).id; }

TEST(CommandChannel, FirstInFirstOut) {
  auto [tx, rx] = make_channel();
  // A nullopt return means the command was queued; a returned command means it was not delivered.
  for (std::uint64_t id = 1; id <= 3; ++id) EXPECT_EQ(tx.send(FileCmd{id, "a.txt", "de"}), std::nullopt);
  EXPECT_EQ(id_of(rx.recv()), 1u);
  EXPECT_EQ(id_of(rx.try_recv()), 2u);
  EXPECT_EQ(id_of(rx.recv()), 3u);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

bool is_reload(const Cmd& cmd) { return std::holds_alternative<ReloadCmd>(cmd); }

TEST(CommandChannel, DropLeadingStopsAtTheFirstOtherCommand) {
  auto [tx, rx] = make_channel();
  // True when everything queued matched and was dropped. False when it stopped at another command,
  // which stays at the head with whatever is behind it, so the trailing ReloadCmd survives.
  EXPECT_TRUE(rx.drop_leading(is_reload));
  (void)tx.send(ReloadCmd{});
  (void)tx.send(ReloadCmd{});
  (void)tx.send(FileCmd{4, "a.txt", "de"});
  (void)tx.send(ReloadCmd{});
  EXPECT_FALSE(rx.drop_leading(is_reload));
  EXPECT_EQ(id_of(rx.recv()), 4u);
  EXPECT_TRUE(std::holds_alternative<ReloadCmd>(*rx.recv()));
  (void)tx.send(ReloadCmd{});
  EXPECT_TRUE(rx.drop_leading(is_reload));
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(CommandChannel, ASendToAGoneReceiverGivesTheCommandBack) {
  auto [tx, rx] = make_channel();
  { CommandReceiver gone = std::move(rx); }
  // With the receiver destroyed, send hands the whole command back, so the caller can still answer
  // it.
  std::optional<Cmd> back = tx.send(QuickCmd{5, "hi", "fr"});
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<QuickCmd>(*back).text, "hi");
}

TEST(CommandChannel, ClosedWhenTheLastSenderIsGone) {
  auto [tx, rx] = make_channel();
  std::optional<CommandSender> copy = tx;
  (void)copy->send(ReloadCmd{});
  { CommandSender gone = std::move(tx); }
  // Dropping the last sender on another thread closes the channel. The receiver first gets the
  // reload already queued, then recv returns nullopt.
  std::thread closer([&] { copy.reset(); });
  // What was queued still arrives, then the end.
  EXPECT_TRUE(std::holds_alternative<ReloadCmd>(*rx.recv()));
  EXPECT_EQ(rx.recv(), std::nullopt);
  closer.join();
}

}  // namespace
}  // namespace velloran_desktop::worker
