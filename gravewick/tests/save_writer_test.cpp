// Saves written by the App's writer thread: the frame hands the encoded save over, the message
// comes once the file is on the disk, saves land in order, and nothing asked for is lost when
// the App goes or a load follows at once.
#include "gravewick/app/save_writer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app_fixture.h"
#include "engine/fileio.h"
#include "game/play/level_start.h"
#include "game/save/save_game.h"
#include "gravewick/app/app.h"
#include "gravewick/menu/menu.h"
#include "manual_timer.h"
#include "testkit/data_folder.h"
#include "testkit/scratch.h"
#include "testkit/wait.h"

namespace gw::save_writer_test {
namespace {

std::unique_ptr<App> make_app() {
  return test::app_on(testkit::shared_data_folder(), test::headless_config(), "E1M1",
                      std::make_unique<test::ManualTimer>());
}

// The game clock stored in the save at `path`; none when there is no whole save there.
std::optional<std::int32_t> saved_clock(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  auto save = SaveGame::decode(*bytes);
  if (!save) return std::nullopt;
  return save->clock;
}

std::string message_of(const App& app) {
  return app.message ? app.message->first : "";
}

// The title the App gives a save of its current map at `clock`.
std::string title_at(const App& app, std::int32_t clock) {
  const MapInfo* info = app.resources.ini.map_info(app.game.world.name);
  return App::slot_description(app.game.world.name, info ? info->title : "", clock);
}

// Removes a slot's file when made and when the test ends, whatever happens in between.
class Slot {
 public:
  explicit Slot(std::uint64_t n) : path_(save_slot_path(saves_dir(), n)) { clear(); }
  ~Slot() { clear(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  void clear() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path path_;
};

struct MessageCase {
  const char* name;
  std::uint64_t slot;
  bool blocked;  // a folder stands where the save would go
  const char* message;
};

const MessageCase MESSAGE_CASES[] = {
    {"QuickSlot", 0, false, "Quick saved"},
    {"NumberedSlot", 43, false, "Saved to slot 43"},
    {"FailedWrite", 44, true, "Save failed: "},
};

class SaveMessage : public testing::TestWithParam<MessageCase> {};

// The message of a save appears with the first frame after its write has finished, and not
// before: a frame while the writer is held shows the old message and the file is not there.
TEST_P(SaveMessage, AppearsOnlyOnceTheWriteHasFinished) {
  const MessageCase& c = GetParam();
  Slot slot(c.slot);
  if (c.blocked) std::filesystem::create_directories(slot.path() / "inside");
  auto app = make_app();
  app->set_message("before");
  app->game.clock = 7200 + 120 * 5;
  app->save_writer.hold(true);
  if (c.slot == 0) {
    EventLoop loop;
    app->handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_F6), true, false});
    app->handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_F6), false, false});
  } else {
    app->save_to_slot(c.slot);
  }
  app->redraw();
  app->redraw();
  EXPECT_EQ(message_of(*app), "before");
  EXPECT_TRUE(app->save_writer.busy());
  EXPECT_EQ(std::filesystem::exists(slot.path()), c.blocked);

  app->save_writer.hold(false);
  ASSERT_TRUE(testkit::wait_until([&] { return !app->save_writer.busy(); }));
  EXPECT_EQ(message_of(*app), "before");  // no frame since
  app->redraw();
  EXPECT_TRUE(message_of(*app).starts_with(c.message)) << message_of(*app);
  if (c.blocked) {
    EXPECT_GT(message_of(*app).size(), std::string_view(c.message).size());
    EXPECT_TRUE(std::filesystem::is_directory(slot.path()));
  } else {
    EXPECT_EQ(saved_clock(slot.path()), std::optional<std::int32_t>(7200 + 120 * 5));
    EXPECT_EQ(read_save_header(slot.path()), title_at(*app, 7200 + 120 * 5));
  }
  // Shown once: a later message is not overwritten by the same save again.
  app->set_message("after");
  app->redraw();
  EXPECT_EQ(message_of(*app), "after");
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveMessage, testing::ValuesIn(MESSAGE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A save asked for while another is still being written waits for it: every save lands, the
// later ones of a slot over the earlier.
TEST(SaveWriterApp, SavesInARowAllLandInOrder) {
  Slot a(45);
  Slot b(46);
  auto app = make_app();
  app->save_writer.hold(true);
  app->game.clock = 111;
  app->save_to_slot(45);
  // The App's thread waits in the next save until the writer goes on.
  std::jthread player([&] {
    app->game.clock = 222;
    app->save_to_slot(46);
    app->game.clock = 333;
    app->save_to_slot(45);
  });
  app->save_writer.hold(false);
  player.join();
  app->finish_saves();
  EXPECT_EQ(saved_clock(a.path()), std::optional<std::int32_t>(333));
  EXPECT_EQ(saved_clock(b.path()), std::optional<std::int32_t>(222));
  EXPECT_EQ(message_of(*app), "Saved to slot 45");
  EXPECT_FALSE(app->save_writer.busy());
}

// The App going while a save waits for the disk writes it whole first.
TEST(SaveWriterApp, DestroyingTheAppFinishesTheSave) {
  Slot slot(47);
  ASSERT_TRUE(save_game(make_app()->game, slot.path(), "old").has_value());
  auto app = make_app();
  app->save_writer.hold(true);
  app->game.clock = 4321;
  app->save_to_slot(47);
  EXPECT_EQ(saved_clock(slot.path()), std::optional<std::int32_t>(0));
  const std::string title = title_at(*app, 4321);
  app.reset();
  EXPECT_EQ(saved_clock(slot.path()), std::optional<std::int32_t>(4321));
  EXPECT_EQ(read_save_header(slot.path()), title);
}

// A load straight after a save, and the menu's slot list, read the save just asked for.
TEST(SaveWriterApp, ALoadOrTheSlotListRightAfterASaveSeesIt) {
  Slot slot(3);
  auto app = make_app();
  app->game.player.health = 57;
  app->game.clock = 7321;
  app->save_to_slot(3);
  const MenuContext menu = MenuContext::capture(*app);
  ASSERT_TRUE(menu.slot_titles[2]);
  EXPECT_EQ(*menu.slot_titles[2], title_at(*app, 7321));
  app->game.player.health = 3;
  app->game.clock = 99;
  app->save_to_slot(3);
  app->game.player.health = 12;
  app->load_from_slot(3);
  EXPECT_EQ(message_of(*app), "Game loaded");
  EXPECT_EQ(app->game.player.health, 3);
  EXPECT_EQ(app->game.clock, 99);
}

// Without an App: an idle writer has nothing to report, and a save handed over is reported
// once.
TEST(SaveWriter, ReportsEachSaveOnce) {
  testkit::ScratchDir dir;
  SaveWriter writer;
  EXPECT_FALSE(writer.busy());
  EXPECT_FALSE(writer.take_outcome());
  writer.submit(dir / "deeper" / "SAVE8.GWS", Bytes{1, 2, 3}, 8);
  writer.wait_idle();
  auto done = writer.take_outcome();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->slot, 8u);
  EXPECT_TRUE(done->result.has_value());
  EXPECT_FALSE(writer.take_outcome());
  EXPECT_EQ(testkit::read_bytes(dir / "deeper" / "SAVE8.GWS"), (Bytes{1, 2, 3}));
}

// Makes `link` a symbolic link to `to`; false where the system or the user may not.
bool make_symlink(const std::filesystem::path& to, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_symlink(to, link, ec);
  return !ec;
}

struct QuitCase {
  const char* name;
  std::uint64_t slot;
  bool take_outcome;  // the App showed the outcome before the writer went
  const char* line;   // what stderr holds afterwards; "" for nothing
};

const QuitCase QUIT_CASES[] = {
    {"QuickSave", 0, false, "Quick save failed: QUICK.GWS is a folder\n"},
    {"NumberedSlot", 9, false, "Save to slot 9 failed: SAVE9.GWS is a folder\n"},
    {"AlreadyShown", 9, true, ""},
};

class SaveWriterAtQuit : public testing::TestWithParam<QuitCase> {};

// A save that fails as the program quits has no frame left to show it: it goes to stderr, once,
// with its slot and why. One the App has shown is not told again.
TEST_P(SaveWriterAtQuit, AFailureNobodyTookIsPrinted) {
  const QuitCase& c = GetParam();
  testkit::ScratchDir dir;
  const auto path = save_slot_path(dir.path(), c.slot);
  std::filesystem::create_directories(path);  // a folder where the save would go
  testing::internal::CaptureStderr();
  {
    SaveWriter writer;
    writer.hold(true);
    writer.submit(path, Bytes{1, 2, 3}, c.slot);
    if (c.take_outcome) {
      writer.hold(false);
      writer.wait_idle();
      ASSERT_TRUE(writer.take_outcome());
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWriterAtQuit, testing::ValuesIn(QUIT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A saves folder that is a link to a folder not there (a drive not plugged in) is named, with
// the real reason, not "File exists".
TEST(SaveWriter, ASavesLinkToNothingIsNamed) {
  testkit::ScratchDir dir;
  const auto saves = dir / "saves";
  const auto gone = dir / "unplugged" / "saves";
  if (!make_symlink(gone, saves)) GTEST_SKIP() << "symbolic links cannot be made here";
  SaveWriter writer;
  writer.submit(save_slot_path(saves, 1), Bytes{1}, 1);
  writer.wait_idle();
  auto done = writer.take_outcome();
  ASSERT_TRUE(done);
  ASSERT_FALSE(done->result);
  EXPECT_EQ(done->result.error().message, "cannot make the folder " + path_to_utf8(saves) + ": " +
                                              path_to_utf8(saves) + " is a link to " +
                                              path_to_utf8(gone) + ", which does not exist");
}

// A FIFO at a slot's path is refused before it is opened: the save fails at once, the slot lists
// as Empty and a load from it fails, and the game goes on. Opened for writing or reading, a FIFO
// would hold the program until another program opened its other end.
TEST(SaveWriterApp, AFifoAtASlotFailsAtOnce) {
  Slot slot(48);
  if (!testkit::make_fifo(slot.path())) GTEST_SKIP() << "no FIFOs on this system";
  auto app = make_app();
  app->save_to_slot(48);
  app->finish_saves();
  EXPECT_EQ(message_of(*app), "Save failed: SAVE48.GWS is not a regular file");
  EXPECT_FALSE(read_slot_title(saves_dir(), 48));
  app->load_from_slot(48);
  EXPECT_EQ(message_of(*app), "Load failed: SAVE48.GWS is not a regular file");
  EXPECT_EQ(std::filesystem::status(slot.path()).type(), std::filesystem::file_type::fifo);
  // The game goes on: the next save of another slot lands.
  Slot other(49);
  app->save_to_slot(49);
  app->finish_saves();
  EXPECT_EQ(message_of(*app), "Saved to slot 49");
}

// A quick-save slot the player write-protected is left as it is, and F6 says why.
TEST(SaveWriterApp, AReadOnlySlotIsKeptAndTheMessageSaysWhy) {
  Slot slot(0);
  auto app = make_app();
  ASSERT_TRUE(save_game(app->game, slot.path(), "kept").has_value());
  const Bytes before = testkit::read_bytes(slot.path());
  testkit::set_read_only(slot.path(), true);
  app->game.clock = 777;
  EventLoop loop;
  app->handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_F6), true, false});
  app->handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_F6), false, false});
  app->finish_saves();
  EXPECT_EQ(message_of(*app), "Save failed: QUICK.GWS is read-only");
  EXPECT_EQ(testkit::read_bytes(slot.path()), before);
  testkit::set_read_only(slot.path(), false);
}

// A game saved at one skill and loaded with another in the settings: the levels after it are
// played at the loaded game's skill, whichever way they come.
struct SkillCase {
  const char* name;
  void (*next_level)(App&);
  const char* map;  // the level it leads to
};
const SkillCase SKILL_CASES[] = {
    {"LevelExit",
     [](App& app) {
       app.game.events.push_back(GameEvent{GameEvent::LevelEnd{false}});
       app.drain_game_events();
     },
     "E1M2"},
    {"Restart",
     [](App& app) {
       app.game.events.push_back(GameEvent{GameEvent::Restart{}});
       app.drain_game_events();
     },
     "E1M1"},
    {"LevelKey", [](App& app) { app.cycle_level(1); }, "E1M2"},
};

void PrintTo(const SkillCase& c, std::ostream* os) {
  *os << c.name << " (on to " << c.map << ")";
}

class SkillAfterLoad : public testing::TestWithParam<SkillCase> {};

TEST_P(SkillAfterLoad, NextLevelKeepsTheLoadedSkill) {
  Slot slot(52);
  auto app = make_app();
  app->config.skill = 1;
  auto saved = start_level(app->resources, "E1M1", 4);
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  ASSERT_TRUE(save_game(*saved, slot.path(), "Brutal").has_value());
  app->load_from_slot(52);
  ASSERT_EQ(message_of(*app), "Game loaded");
  EXPECT_EQ(app->game.skill, 4);
  GetParam().next_level(*app);
  EXPECT_EQ(app->game.world.name, GetParam().map);
  EXPECT_EQ(app->game.skill, 4);
  EXPECT_EQ(app->config.skill, 4);
}
INSTANTIATE_TEST_SUITE_P(Cases, SkillAfterLoad, testing::ValuesIn(SKILL_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace gw::save_writer_test
