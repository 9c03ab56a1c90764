#include <gtest/gtest.h>

#include <string>

#include "families/harness.h"
#include "families/image.h"

namespace tavorin::families {
namespace {

using nlohmann::json;

class ImageFamily : public ::testing::Test {
 protected:
  testing::FamilyHarness h;
  // Ids are handed out at run time, so the expected text is built from the id itself. An id that
  // is not a number makes `get` throw, which fails the test.
  std::string invalid(const json& rid) {
    return "The resource id " + std::to_string(rid.get<uint32_t>()) + " is invalid.";
  }
};

// Follows one id through its life. Once closed, it gives the same error to size, to rgba and to a
// second close, so closing twice is a failure and not a silent success.
TEST_F(ImageFamily, NewSizeCloseSize) {
  auto made = h.call("image", "new", json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(made.ok()) << made.error();
  json rid = made.value();
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(h.call("image", "size", json{{"rid", rid}}).value(),
            (json{{"width", 1}, {"height", 1}}));

  auto bytes = h.call("image", "rgba", json{{"rid", rid}});
  // Pixels travel as raw bytes and not as a JSON array. The kind is asserted first because the
  // next line reads the raw bytes.
  ASSERT_EQ(bytes.response->kind(), access::BridgeResponse::Kind::Raw);
  EXPECT_EQ(bytes.response->bytes(), (access::Bytes{1, 2, 3, 4}));

  EXPECT_EQ(h.call("resources", "close", json{{"rid", rid}}).value(), nullptr);
  EXPECT_EQ(h.call("image", "size", json{{"rid", rid}}).error(), invalid(rid));
  EXPECT_EQ(h.call("image", "rgba", json{{"rid", rid}}).error(), invalid(rid));
  EXPECT_EQ(h.call("resources", "close", json{{"rid", rid}}).error(), invalid(rid));
}

// Compares the text because comparing parsed objects ignores member order, and sorted keys would
// put height first. An empty rgba array is valid here: 0 x 9 x 4 is 0 bytes.
TEST_F(ImageFamily, SizeKeepsWidthBeforeHeight) {
  auto made = h.call("image", "new", json{{"rgba", json::array()}, {"width", 0}, {"height", 9}});
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(h.call("image", "size", json{{"rid", made.value()}}).text(),
            R"({"width":0,"height":9})");
}

TEST_F(ImageFamily, RgbaOfAnyOtherLengthThanWidthTimesHeightTimesFourIsRefused) {
  struct Case {
    size_t bytes;
    uint32_t width, height;
    const char* needs;
  };
  // The second case is one byte short of 1 x 2 x 4 = 8, the third a whole pixel too long. In the
  // last, the true product does not fit in 64 bits, hence the expected number as a string. Cut to
  // 32 bits it would be 4, exactly the bytes given, so a check in 32-bit arithmetic would let it
  // through.
  for (const Case& c : {Case{9, 100, 7, "2800"}, Case{7, 1, 2, "8"}, Case{12, 1, 2, "8"},
                        Case{4, 4294967295u, 4294967295u, "73786976260478468100"}}) {
    auto made = h.call(
        "image", "new",
        json{{"rgba", std::vector<int>(c.bytes, 1)}, {"width", c.width}, {"height", c.height}});
    EXPECT_EQ(made.error(), "the rgba data has " + std::to_string(c.bytes) + " bytes, but a " +
                                std::to_string(c.width) + " x " + std::to_string(c.height) +
                                " image needs " + c.needs + " (width x height x 4)");
  }
  // A refused image must leave no entry behind in the caller's table.
  EXPECT_EQ(h.app().resources().webview("main")->size(), 0u);
}

TEST_F(ImageFamily, OtherWebViewsTablesAreNotSearched) {
  auto rid =
      h.call("image", "new", json{{"rgba", json::array()}, {"width", 0}, {"height", 0}}).value();
  // The id is still open for the caller that made it; asked for with other labels it is as unknown
  // as one that never existed.
  EXPECT_EQ(h.call("image", "size", json{{"rid", rid}}, "other", "main").error(), invalid(rid));
}

TEST_F(ImageFamily, NonImageResourceIsInvalid) {
  struct Other : bridge::Resource {};
  auto rid = h.app().resources().webview("main")->add(std::make_shared<Other>());
  EXPECT_EQ(h.call("image", "size", json{{"rid", rid}}).error(), invalid(rid));
}

TEST_F(ImageFamily, DecodingAlwaysFails) {
  // An empty object, a filled one and null get the same answer, so the refusal does not depend on
  // the arguments. The raw body below shows the same for input that is not JSON.
  for (json body : {json::object(), json{{"bytes", {1, 2}}}, json(nullptr)}) {
    EXPECT_EQ(h.call("image", "from_bytes", body).error(),
              "decoding image files is not available in this build");
    EXPECT_EQ(h.call("image", "from_path", body).error(),
              "loading image files from a path is not available in this build");
  }
  EXPECT_EQ(h.call("image", "from_bytes", access::Bytes{0x89, 'P', 'N', 'G'}).error(),
            "decoding image files is not available in this build");
}

TEST_F(ImageFamily, ArgumentErrors) {
  EXPECT_EQ(h.call("image", "new", json{{"width", 1}, {"height", 1}}).error(),
            "invalid args `rgba` for command `new`: command new missing required key rgba");
  auto byte = h.call("image", "new", json{{"rgba", {256}}, {"width", 1}, {"height", 1}});
  // `rfind(prefix, 0) == 0` means "starts with". The rest of the message is left open here, as it
  // is for the width and the id. The values are just outside their types: 256 for a byte, -1 for
  // an unsigned width, a string for an id.
  EXPECT_EQ(byte.error().rfind("invalid args `rgba` for command `new`: ", 0), 0u) << byte.error();
  auto neg = h.call("image", "new", json{{"rgba", json::array()}, {"width", -1}, {"height", 1}});
  EXPECT_EQ(neg.error().rfind("invalid args `width` for command `new`: ", 0), 0u) << neg.error();
  auto text = h.call("image", "size", json{{"rid", "7"}});
  EXPECT_EQ(text.error().rfind("invalid args `rid` for command `size`: ", 0), 0u) << text.error();
  EXPECT_EQ(h.app().resources().webview("main")->size(), 0u);  // nothing was made
}

// Puts one image in each of the three tables and closes them by id alone. This works because an id
// from one table does not also name an entry in another that is searched earlier.
TEST(ResourcesFamily, CloseSearchesWebViewWindowThenApplication) {
  testing::FamilyHarness h;
  auto& tables = h.app().resources();
  auto in_window =
      tables.window("main")->add(std::make_shared<ImageResource>(std::vector<uint8_t>{}, 1, 1));
  auto in_app = tables.app().add(std::make_shared<ImageResource>(std::vector<uint8_t>{}, 2, 2));
  auto held = std::make_shared<ImageResource>(std::vector<uint8_t>{}, 3, 3);
  std::weak_ptr<ImageResource> watch = held;
  // Moving `held` leaves the table with the sole strong reference. A copy kept here would hold the
  // image alive and `watch` would not expire after the close.
  auto in_webview = tables.webview("main")->add(std::move(held));

  EXPECT_TRUE(h.call("resources", "close", json{{"rid", in_window}}).ok());
  EXPECT_EQ(tables.window("main")->size(), 0u);
  EXPECT_TRUE(h.call("resources", "close", json{{"rid", in_app}}).ok());
  EXPECT_EQ(tables.app().size(), 0u);
  EXPECT_TRUE(h.call("resources", "close", json{{"rid", in_webview}}).ok());
  EXPECT_TRUE(watch.expired());  // released, not only unlisted
  EXPECT_EQ(h.call("resources", "close", json::object()).error(),
            "invalid args `rid` for command `close`: command close missing required key rid");
}

TEST(ResourcesFamily, AnotherWindowsTableIsNotSearched) {
  testing::FamilyHarness h;
  auto rid = h.app()
                 .resources()
                 .window("elsewhere")
                 ->add(std::make_shared<ImageResource>(std::vector<uint8_t>{}, 1, 1));
  EXPECT_EQ(h.call("resources", "close", json{{"rid", rid}}).error(),
            "The resource id " + std::to_string(rid) + " is invalid.");
  // The failed close must also leave the other window's entry in place.
  EXPECT_EQ(h.app().resources().window("elsewhere")->size(), 1u);
}

// A resource whose release reaches the tables again (a menu dropping its
// items, say) must not find them locked by the clean-up that releases it.
TEST(ResourceTables, ClearAllReleasesOutsideItsLock) {
  bridge::ResourceTables tables;
  struct ReachesTables : bridge::Resource {
    bridge::ResourceTables* tables = nullptr;
    bool* released = nullptr;
    ~ReachesTables() override {
      tables->window("main")->size();
      *released = true;
    }
  };
  bool released[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    auto r = std::make_shared<ReachesTables>();
    r->tables = &tables;
    r->released = &released[i];
    (i ? tables.window("main") : tables.webview("main"))->add(std::move(r));
  }
  tables.clear_all();
  EXPECT_TRUE(released[0]);
  EXPECT_TRUE(released[1]);
}

class AppFamily : public ::testing::Test {
 protected:
  testing::FamilyHarness h;
};

TEST_F(AppFamily, Identity) {
  EXPECT_EQ(h.call("app", "version").value(), TAVORIN_VERSION);
  EXPECT_EQ(h.call("app", "name").value(), "Tavorin");
  EXPECT_EQ(h.call("app", "identifier").value(), TAVORIN_APP_ID);
  EXPECT_EQ(h.call("app", "supports_multiple_windows").value(), true);
  // Expected values come from the build settings, so the test does not depend on how the build was
  // configured. Without a bundle type the answer is null, not an error.
  const auto& build = config::build_settings();
  EXPECT_EQ(h.call("app", "bundle_type").value(),
            build.bundle_type ? json(*build.bundle_type) : json(nullptr));
  auto shell = h.call("app", "shell_version").value();
  EXPECT_EQ(shell, build.shell_version);
  EXPECT_EQ(h.call("app", "shell_version").value(), shell);
}

// The icon's id works with the image commands, so it lies in the caller's own table. Its size fits
// the pixel rule: 32 x 32 x 4 = 4096 bytes.
TEST_F(AppFamily, DefaultWindowIconIsAnImageOfTheCaller) {
  auto rid = h.call("app", "default_window_icon").value();
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(h.call("image", "size", json{{"rid", rid}}).value(),
            (json{{"width", 32}, {"height", 32}}));
  EXPECT_EQ(h.call("image", "rgba", json{{"rid", rid}}).response->bytes().size(), 4096u);
  auto again = h.call("app", "default_window_icon").value();
  EXPECT_NE(again, rid);  // a new resource each time
}

TEST_F(AppFamily, ShowAndHideEveryWindow) {
  EXPECT_EQ(h.call("app", "app_hide").value(), nullptr);
  EXPECT_FALSE(h.main_window().is_visible());
  EXPECT_EQ(h.call("app", "app_show").value(), nullptr);
  EXPECT_TRUE(h.main_window().is_visible());
}

TEST_F(AppFamily, ExitRequestsTheCode) {
  EXPECT_EQ(h.call("app", "exit", json{{"code", 3}}).value(), nullptr);
  // The loop runs until idle before the status is read, so that a requested exit has been carried
  // out.
  h.runtime().run_until_idle();
  EXPECT_EQ(h.runtime().exit_status(), 3);
  auto bad = h.call("app", "exit", json{{"code", 1.5}});
  EXPECT_EQ(bad.error().rfind("invalid args `code` for command `exit`: ", 0), 0u) << bad.error();
}

TEST_F(AppFamily, ThemeAndDock) {
  EXPECT_EQ(h.call("app", "set_app_theme", json{{"theme", "dark"}}).value(), nullptr);
  EXPECT_EQ(h.main_window().theme(), platform::Theme::Dark);
  // A null theme drops the forced one. Dark was set just before, so the return to Light is a real
  // change.
  EXPECT_EQ(h.call("app", "set_app_theme", json{{"theme", nullptr}}).value(), nullptr);
  EXPECT_EQ(h.main_window().theme(), platform::Theme::Light);
  EXPECT_EQ(h.call("app", "set_app_theme", json{{"theme", "sepia"}}).error(),
            "invalid args `theme` for command `set_app_theme`: unknown variant `sepia`, expected "
            "`light` or `dark`");
  // The arguments are well formed, so the failure comes from the platform and carries "runtime
  // error" in place of "invalid args".
  auto dock = h.call("app", "set_dock_visibility", json{{"visible", true}});
  EXPECT_FALSE(dock.ok());
  EXPECT_EQ(dock.error(), "runtime error: this platform has no dock");
}

TEST_F(AppFamily, DataStores) {
  EXPECT_EQ(h.call("app", "fetch_data_store_identifiers").value(), json::array());
  EXPECT_FALSE(h.call("app", "remove_data_store", json{{"uuid", "x"}}).ok());
  EXPECT_EQ(h.call("app", "remove_data_store").error(),
            "invalid args `uuid` for command `remove_data_store`: command remove_data_store "
            "missing required key uuid");
}

// An unrecognised command differs from one that is answered with an error. Names are
// case-sensitive: `version` is answered, `Version` is not known.
TEST_F(AppFamily, GrantedButUnimplementedCommandsAreNotRecognised) {
  EXPECT_FALSE(h.call("app", "register_listener").recognised);
  EXPECT_FALSE(h.call("app", "remove_listener").recognised);
  EXPECT_FALSE(h.call("app", "Version").recognised);
}

}  // namespace
}  // namespace tavorin::families
