/*
 * Checks which commands and window operations each window may call, from two sides. Fixed tables
 * pin the answers of the access functions and the refusal texts. PageSources then reads the
 * TypeScript sources with regular expressions, works out which commands a window's entry can
 * reach, and the last test holds that set against the window's list. The reading is textual, so it
 * sees calls written in the shapes its patterns describe.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/window_access.hpp"
#include "build_paths.hpp"

namespace norvala::app {
namespace {

namespace fs = std::filesystem;

TEST(WindowAccess, EachWindowReachesOnlyItsOwnList) {
  // The command flag picks the list to ask: command_allowed when true, operation_allowed when
  // false.
  struct Case {
    const char* window;
    const char* name;
    bool command;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "chat_send", true, true},
      {"main", "run_code", true, true},
      {"main", "code_search", true, true},  // it reads only what code_read reads
      {"island", "chat_send", true, true},
      {"island", "cmd_media", true, true},
      {"island", "list_chats", true, false},
      {"island", "run_code", true, false},
      {"overlay", "get_settings", true, false},
      {"overlay", "overlay_hide", true, false},
      {"preview", "get_settings", true, false},
      {"", "get_settings", true, false},
      {"main", "dialog.open", false, true},
      {"main", "window.startResizeDragging", false, false},
      {"island", "window.startResizeDragging", false, true},
      {"island", "dialog.open", false, false},
      {"island", "windows.setFocus", false, true},
      {"overlay", "window.hide", false, true},
      {"overlay", "event.emit", false, false},
      {"overlay", "windows.show", false, false},
  };
  for (const auto& c : cases) {
    const bool allowed = c.command ? command_allowed(c.window, c.name) : operation_allowed(c.window, c.name);
    EXPECT_EQ(allowed, c.allowed) << c.window << " " << c.name;
  }
}

TEST(WindowAccess, RefusalNamesTheCall) {
  const auto refused = check_command("island", "list_chats");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Команда list_chats недоступна в этом окне");
  EXPECT_TRUE(check_command("island", "quick_chat_id"));
  EXPECT_EQ(check_operation("overlay", "dialog.save").error(), "Команда dialog.save недоступна в этом окне");
}

// Compares whole sets, so a command added to the table but not to main's list fails here, and so
// does a listed name that the table lacks.
TEST(WindowAccess, MainReachesEveryCommand) {
  const auto main = window_access("main");
  ASSERT_TRUE(main);
  const std::set<std::string_view> reached(main->commands.begin(), main->commands.end());
  std::set<std::string_view> every;
  for (const auto& command : command_table().specs()) every.insert(command.name);
  EXPECT_EQ(reached, every);
  EXPECT_FALSE(command_allowed("main", "no_such_command"));
  // The overlay is a known window with an empty command list, while an unknown label has no access
  // entry at all.
  EXPECT_FALSE(window_access("overlay")->commands.size());
  EXPECT_FALSE(window_access("other"));
}

// The pages' own calls, read from their sources: the facade modules under web/src/api and
// whatever the window's entry reaches through relative imports.
class PageSources {
 public:
  // Works in three passes whose order matters: load the sources, map each exported api function to
  // the commands it invokes, then map facade members to those functions. The last pass needs the
  // finished function map, because a facade file may sort before the modules it refers to.
  explicit PageSources(fs::path src) : m_src(std::move(src)) {
    for (const auto& entry : fs::recursive_directory_iterator(m_src)) {
      const auto path = entry.path();
      const auto ext = path.extension();
      if (!entry.is_regular_file() || (ext != ".ts" && ext != ".tsx")) continue;
      if (path.string().find(".test.") != std::string::npos || path.string().ends_with(".d.ts")) continue;
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      m_files[path] = text.str();
    }
    // Each exported function of a facade module runs from its name to the next export, whatever
    // its body's shape (an arrow to one call, or a block that builds its arguments first).
    const std::regex exported(R"((?:^|\n)export (?:const|(?:async )?function) (\w+))");
    // Matches a facade entry such as "send: chat.sendMessage," and captures send and sendMessage.
    const std::regex member(R"((\w+):\s*\w+\.(\w+),)");
    for (const auto& [path, text] : m_files) {
      if (!in_api(path)) continue;
      std::vector<std::pair<std::string, std::size_t>> starts;
      for (std::sregex_iterator it(text.begin(), text.end(), exported), end; it != end; ++it) {
        // The position is that of the function's name, not of the word export, so a slice ends at
        // the next function's name.
        starts.emplace_back((*it)[1], static_cast<std::size_t>(it->position(1)));
      }
      // The last function runs to the end of the file. A private helper written between two
      // exports counts toward the one above it.
      for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1].second : text.size();
        for (const auto& name : direct_invokes(text.substr(starts[i].second, end - starts[i].second)))
          m_api_commands[starts[i].first].insert(name);
      }
      // With no exports the whole module is searched, so an invoke there is reported as belonging
      // to no function.
      const std::size_t first_export = starts.empty() ? text.size() : starts.front().second;
      for (const auto& name : direct_invokes(text.substr(0, first_export))) m_unexported_invokes.insert(name);
    }
    for (const auto& [path, text] : m_files) {
      if (!in_api(path)) continue;
      for (std::sregex_iterator it(text.begin(), text.end(), member), end; it != end; ++it) {
        // Functions without a direct invoke were never entered in the map, so members that point
        // to them are left out.
        if (auto found = m_api_commands.find((*it)[2]); found != m_api_commands.end()) {
          m_facade_commands[(*it)[1]] = found->second;
        }
      }
    }
  }

  // The commands each exported facade function calls.
  const std::map<std::string, std::set<std::string>>& api_commands() const { return m_api_commands; }

  // Calls in a facade module that no exported function holds: none may exist.
  const std::set<std::string>& unexported_invokes() const { return m_unexported_invokes; }

  // Reads every loaded source, whether or not an entry reaches it.
  std::set<std::string> every_invoked_command() const {
    std::set<std::string> commands;
    for (const auto& [path, text] : m_files) {
      for (const auto& name : direct_invokes(text)) commands.insert(name);
    }
    return commands;
  }

  // Commands the entry's own code calls: direct invokes, facade methods, and functions it imports
  // from the facade modules.
  std::set<std::string> commands_reached_from(const fs::path& entry) const {
    std::set<std::string> commands;
    for (const auto& path : reachable(entry)) {
      // The api modules hold the calls of all windows. Counting their text would charge a window
      // with commands it never uses, so their functions count only where other code calls them.
      if (in_api(path)) continue;
      // Cannot throw: reachable() returns only paths that are keys of m_files.
      const auto& text = m_files.at(path);
      for (const auto& name : direct_invokes(text)) commands.insert(name);
      const std::regex facade_call(R"(\b(?:CommandFacade|api)\.(\w+)\s*\()");
      for (std::sregex_iterator it(text.begin(), text.end(), facade_call), end; it != end; ++it) {
        if (auto found = m_facade_commands.find((*it)[1]); found != m_facade_commands.end()) {
          commands.insert(found->second.begin(), found->second.end());
        }
      }
      const std::regex api_import(R"(import\s*\{([^}]*)\}\s*from\s*'[./]*/?api/\w+')");
      for (std::sregex_iterator it(text.begin(), text.end(), api_import), end; it != end; ++it) {
        const std::string names = (*it)[1];
        // Takes one imported name with its optional alias. For "send as post" the capture is post,
        // the name used in this file.
        const std::regex name(R"((?:\w+\s+as\s+)?(\w+))");
        for (std::sregex_iterator n(names.begin(), names.end(), name), end2; n != end2; ++n) {
          const std::string local = (*n)[1];
          // The text up to the first space is the exported name: send from "send as post". Without
          // an alias there is no space, find gives npos and the whole name is kept.
          const std::string imported = std::string((*n)[0]).substr(0, std::string((*n)[0]).find(' '));
          // An import alone adds nothing; the local name must also be followed by an opening
          // parenthesis somewhere in the file.
          const std::regex called("\\b" + local + R"(\s*\()");
          auto found = m_api_commands.find(imported);
          if (found != m_api_commands.end() && std::regex_search(text, called))
            commands.insert(found->second.begin(), found->second.end());
        }
      }
    }
    return commands;
  }

 private:
  // True for direct children of the api folder, not for files in folders below it.
  bool in_api(const fs::path& path) const { return path.parent_path() == m_src / "api"; }

  // Finds names written as single-quoted literals, with or without a type argument, as in
  // invoke<Chat[]>('list_chats'). A name passed in a variable is not seen.
  static std::vector<std::string> direct_invokes(const std::string& text) {
    std::vector<std::string> names;
    const std::regex invoke(R"(\binvoke\s*(?:<[^;]*?>)?\(\s*'(\w+)')");
    for (std::sregex_iterator it(text.begin(), text.end(), invoke), end; it != end; ++it)
      names.push_back((*it)[1]);
    return names;
  }

  // Walks relative imports from the entry with a work list. An entry that was not loaded gives an
  // empty set.
  std::set<fs::path> reachable(const fs::path& entry) const {
    std::set<fs::path> seen;
    std::vector<fs::path> todo{entry};
    const std::regex relative_import(R"((?:from|import)\s*'(\.{1,2}/[^']+)')");
    while (!todo.empty()) {
      auto path = todo.back();
      todo.pop_back();
      // The seen set ends import cycles. The file check comes first, so unknown paths never enter
      // the result.
      if (!m_files.contains(path) || !seen.insert(path).second) continue;
      const auto& text = m_files.at(path);
      for (std::sregex_iterator it(text.begin(), text.end(), relative_import), end; it != end; ++it) {
        // Normalising removes the dot segments, since the map's keys have none:
        // windows/../stores/chat becomes stores/chat.
        const auto base = (path.parent_path() / std::string((*it)[1])).lexically_normal();
        // The suffix is appended as text, so a dot inside the imported name stays part of it.
        for (const char* suffix : {".ts", ".tsx", "/index.ts", "/index.tsx"}) {
          fs::path candidate = base.string() + suffix;
          if (m_files.contains(candidate)) todo.push_back(candidate);
        }
      }
    }
    return seen;
  }

  fs::path m_src;
  std::map<fs::path, std::string> m_files;
  std::map<std::string, std::set<std::string>> m_api_commands;
  std::map<std::string, std::set<std::string>> m_facade_commands;
  std::set<std::string> m_unexported_invokes;
};

TEST(WindowAccess, EachPageCallsOnlyWhatItsWindowAllows) {
  const fs::path src = fs::path(NORVALA_SOURCE_DIR) / "web" / "src";
  if (!fs::exists(src / "api")) GTEST_SKIP() << "the pages' facade is not in this tree";
  const PageSources pages(src);

  const auto everything = pages.every_invoked_command();
  // Without this an empty scan would let the loop below pass having checked nothing.
  EXPECT_GT(everything.size(), 0u);
  for (const auto& command : everything) EXPECT_TRUE(command_allowed("main", command)) << command;

  // Every call of the facade belongs to a function the reading below can follow, block-bodied
  // ones included.
  EXPECT_TRUE(pages.unexported_invokes().empty());
  // Pins one known function, so a pattern that stops matching shows up here; at() throws if the
  // name is missing.
  EXPECT_EQ(pages.api_commands().at("renderGenerate"), std::set<std::string>{"render_generate"});

  // The island loads its settings at start: proof that the reading below sees through the stores.
  EXPECT_TRUE(pages.commands_reached_from(src / "windows/island.tsx").contains("get_settings"));
  // The main window is absent because the loop above already checked it against all invoked
  // commands.
  for (const auto& [window, entry] :
       {std::pair{"island", "windows/island.tsx"}, {"overlay", "windows/overlay.tsx"}}) {
    for (const auto& command : pages.commands_reached_from(src / entry)) {
      EXPECT_TRUE(command_allowed(window, command)) << window << " calls " << command;
    }
  }
}

}  // namespace
}  // namespace norvala::app
