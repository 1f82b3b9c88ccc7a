/*
 * Checks the diagnostics that are attached to a tool's result after it has written a source file.
 * The first tests feed fixed text to the line filters and to the report builder. The others mostly
 * write files through the tool dispatcher, so that the checker chosen for the file type really
 * runs and its verdict lands under "diagnostics" in the value and as a suffix in the text. Several
 * of them need node, python3, rustfmt or the TypeScript compiler on the machine, and a missing one
 * is reported as a failure.
 */
#include "agent/exec/edit_diagnostics.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/tools/dispatch.hpp"
#include "temp_env.hpp"

namespace fs = std::filesystem;
using namespace trovik::agent;
using nlohmann::json;

namespace {

// Compared word for word with the "fix" entry, which is present only when problems were found.
const char* kFix = "Your edit left errors in this file. Fix them now (read_file the lines, then edit_file) before moving on.";
const fs::path kDebianTypescript = "/usr/share/nodejs/typescript";

// The shell's own lookup answers through its exit status, 0 when the program is found.
bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

class EditDiagnosticsTest : public trovik::testing::TempEnv {
 protected:
  // The real home folder comes from the password database, which does not depend on HOME. A
  // RUSTUP_HOME that is already set wins, and nothing is set when there is no .rustup folder to
  // point at.
  void SetUp() override {
    // A rustup install finds its toolchains through HOME, which the tests replace.
    const passwd* pw = ::getpwuid(::getuid());
    if (pw && !std::getenv("RUSTUP_HOME") && fs::exists(fs::path(pw->pw_dir) / ".rustup"))
      setenv("RUSTUP_HOME", (fs::path(pw->pw_dir) / ".rustup").c_str(), 1);
    TempEnv::SetUp();
  }
  // Goes through the dispatcher instead of calling the checker, so the tests also cover that a
  // write triggers the check and that its result is merged into the reply.
  ToolOutcome write_via_tool(const fs::path& path, const std::string& content) {
    ToolContext ctx;
    return execute_tool(ctx, "write_file", {{"path", path.string()}, {"content", content}});
  }
  // A TypeScript project whose compiler is Debian's, linked in.
  fs::path ts_project(const std::string& name) {
    fs::path dir = home() / name;
    write(dir / "tsconfig.json", R"({"compilerOptions": {"strict": true, "noEmit": true}, "include": ["*.ts", "*.js"]})");
    fs::create_directories(dir / "node_modules");
    // The link gives the project the node_modules/typescript/bin/tsc path that the compiler search
    // looks for, without copying the package.
    fs::create_directory_symlink(kDebianTypescript, dir / "node_modules" / "typescript");
    return dir;
  }
};

TEST(EditDiagnosticsLines, FiltersTable) {
  // One output goes through all three filters. The general one trims each line and drops blank
  // ones. The node filter also drops the stack frame and the version line, and the Rust filter
  // keeps only errors and their "-->" locations, so the warning goes.
  std::string out = "  \nSyntaxError: x\n    at Module._compile\nNode.js v20.1.0\nerror[E0001]: bad\n  --> a.rs:1:2\nwarning: w\n";
  EXPECT_EQ(first_output_lines(out), (std::vector<std::string>{"SyntaxError: x", "at Module._compile", "Node.js v20.1.0",
                                                               "error[E0001]: bad", "--> a.rs:1:2", "warning: w"}));
  EXPECT_EQ(node_error_lines(out), (std::vector<std::string>{"SyntaxError: x", "error[E0001]: bad", "--> a.rs:1:2",
                                                             "warning: w"}));
  EXPECT_EQ(rust_error_lines(out), (std::vector<std::string>{"error[E0001]: bad", "--> a.rs:1:2"}));
  std::string many;
  for (int i = 0; i < 12; ++i) many += "line " + std::to_string(i) + "\n";
  // Twelve lines go in and ten come out, which keeps a long checker output from flooding the
  // reply.
  EXPECT_EQ(first_output_lines(many).size(), 10u);
  // A long line is cut to 240 characters, counting the ellipsis: 239 letters and the mark.
  EXPECT_EQ(first_output_lines(std::string(300, 'e'))[0], std::string(239, 'e') + "\u2026");

  struct Case {
    const char* line;
    const char* file;
    bool mine;
  } cases[] = {
      {"src/Index.ts(3,1): error TS2322: x", "index.ts", true},
      {"src\\other\\index.ts(3,1): error TS2322: x", "index.ts", true},
      {"src/myindex.ts(3,1): error TS2322: x", "index.ts", true},
      {"src/index.tsx(3,1): error TS2322: x", "index.ts", false},
      {"index.ts: error TS2322", "index.ts", false},
  };
  // Case and the kind of slash do not matter, but the opening bracket of the position must follow
  // the name at once. That is why index.tsx does not count for index.ts, nor does a line without a
  // position.
  for (const auto& c : cases) EXPECT_EQ(tsc_error_for_file(c.line, c.file), c.mine) << c.line;
}

TEST(EditDiagnosticsReport, AttachShapes) {
  // A failing report always has a note, empty when there is none, plus the fix text. A clean
  // report leaves out problems and fix, and carries a note only if one was given.
  EXPECT_EQ(attach_edit_diagnostics({{"p1"}, std::nullopt, "json"}),
            json({{"checker", "json"}, {"ok", false}, {"problems", {"p1"}}, {"note", ""}, {"fix", kFix}}));
  EXPECT_EQ(attach_edit_diagnostics({{}, std::nullopt, "json"}), json({{"checker", "json"}, {"ok", true}}));
  EXPECT_EQ(attach_edit_diagnostics({{}, "n", "tsc"}), json({{"checker", "tsc"}, {"ok", true}, {"note", "n"}}));
}

TEST_F(EditDiagnosticsTest, JsonChecksAndWhatGetsNone) {
  // The trailing comma makes this invalid JSON, and the parser's complaint becomes the single
  // problem.
  auto broken = write_via_tool(home() / "a.json", "{\"a\": 1,}");
  ASSERT_TRUE(broken.value.contains("diagnostics")) << broken.value;
  auto d = broken.value["diagnostics"];
  EXPECT_EQ(d["checker"], "json");
  EXPECT_EQ(d["ok"], false);
  ASSERT_EQ(d["problems"].size(), 1u);
  EXPECT_TRUE(d["problems"][0].get<std::string>().starts_with("invalid JSON: ")) << d;
  EXPECT_EQ(d["note"], "");
  EXPECT_EQ(d["fix"], kFix);
  EXPECT_TRUE(broken.text.ends_with(" - 1 problem(s) found by json")) << broken.text;
  // The problem count goes into the text only. The "result" message in the value stays as the
  // write tool made it.
  EXPECT_EQ(broken.value["result"].get<std::string>().find("problem"), std::string::npos);

  // The extension is matched without regard to case, so .JSON gets the JSON check too.
  auto fine = write_via_tool(home() / "UPPER.JSON", "{\"a\": [1, 2]}");
  EXPECT_EQ(fine.value["diagnostics"], json({{"checker", "json"}, {"ok", true}}));
  EXPECT_EQ(fine.text.find("problem"), std::string::npos);

  struct Case {
    fs::path path;
    std::string content;
  } none[] = {
      {"relative.json", "{,"},                       // the scratch folder
      {home() / "notes.txt", "{,"},                  // no checker for the kind
      {home() / "big.json", std::string(2000000, ' ')},  // too large to check
  };
  for (const auto& c : none) {
    auto out = write_via_tool(c.path, c.content);
    EXPECT_FALSE(out.is_error()) << out.value;
    EXPECT_FALSE(out.value.contains("diagnostics")) << c.path;
  }
  ToolContext ctx;
  // The file has no "zzz" to replace, so the edit fails. It is still the broken JSON from above,
  // which a check run by mistake would report.
  auto failed = execute_tool(ctx, "edit_file", {{"path", (home() / "a.json").string()}, {"old_text", "zzz"}});
  EXPECT_EQ(failed.value.size(), 1u) << failed.value;  // the error alone, no check
}

TEST_F(EditDiagnosticsTest, NonObjectValueIsWrapped) {
  write(home() / "w.json", "[");
  // The value here is a plain string with no room for a second entry, so it must be moved under
  // "result" in a new object before the diagnostics are added.
  ToolOutcome out{"done", std::nullopt, "plain"};
  run_edit_diagnostics({{"path", (home() / "w.json").string()}}, out);
  EXPECT_EQ(out.value["result"], "plain");
  EXPECT_EQ(out.value["diagnostics"]["ok"], false);
  EXPECT_EQ(out.text, "done - 1 problem(s) found by json");
}

TEST_F(EditDiagnosticsTest, RealCheckers) {
  struct Case {
    const char* program;
    std::string name, content;
    std::string checker;
    bool ok;
    // An empty note means that the row does not look at it, not that the reply must have none.
    std::optional<std::string> note;
  } cases[] = {
      {"node", "broken.JS", "function (", "node --check", false, std::nullopt},
      {"node", "fine.mjs", "export const a = 1;\n", "node --check", true, std::nullopt},
      {"python3", "broken.py", "def f(:\n", "py_compile", false, std::nullopt},
      {"python3", "fine.py", "x = 1\n", "py_compile", true, std::nullopt},
      {"rustfmt", "broken.rs", "fn main( {\n", "rustfmt (syntax)", false, "Syntax only: run cargo check for type errors."},
      {"rustfmt", "ugly.rs", "fn main(){let x=1;}\n", "rustfmt (syntax)", true,
       "Syntax only: run cargo check for type errors."},
  };
  for (const auto& c : cases) {
    if (!on_path(c.program)) {
      // A missing program fails the test but not the loop, so the remaining checkers are still
      // tried.
      ADD_FAILURE() << c.program << " is not installed (scripts/install-deps.sh --tests installs it)";
      continue;
    }
    auto out = write_via_tool(home() / "src" / c.name, c.content);
    ASSERT_TRUE(out.value.contains("diagnostics")) << c.name << " " << out.value;
    auto d = out.value["diagnostics"];
    EXPECT_EQ(d["checker"], c.checker) << c.name;
    EXPECT_EQ(d["ok"], c.ok) << c.name << " " << d;
    if (!c.ok) {
      EXPECT_FALSE(d["problems"].empty()) << c.name;
    }
    if (c.note) {
      EXPECT_EQ(d["note"], *c.note) << c.name;
    }
    if (std::string(c.program) == "rustfmt" && !c.ok)
      for (const auto& line : d["problems"]) {
        // Only error lines and their locations may get through from rustfmt.
        std::string l = line;
        EXPECT_TRUE(l.starts_with("error") || l.starts_with("-->")) << l;
      }
  }
}

TEST_F(EditDiagnosticsTest, PythonMissingAttachesNothing) {
  const char* old_path = std::getenv("PATH");
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  std::string saved = old_path ? old_path : "";
  fs::create_directories(home() / "bin");
  // An empty folder as the whole PATH hides python3. The source is broken on purpose: a checker
  // that cannot start must not be reported as a verdict, good or bad.
  setenv("PATH", (home() / "bin").c_str(), 1);
  auto out = write_via_tool(home() / "x.py", "def f(:\n");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(out.value.contains("diagnostics")) << out.value;
}

TEST_F(EditDiagnosticsTest, TypeScriptProjectsUseTheirOwnCompiler) {
  ASSERT_TRUE(fs::exists(kDebianTypescript / "bin" / "tsc")) << "node-typescript is not installed";
  fs::path dir = ts_project("tsproj");
  // Three type errors in a neighbour file. Writing the clean main.ts must stay ok and mention them
  // only as a count in the note.
  write(dir / "other.ts", "const a: number = 'x';\nconst b: number = 'y';\nconst c: number = 'z';\n");
  auto clean = write_via_tool(dir / "main.ts", "export const ok: number = 1;\n");
  EXPECT_EQ(clean.value["diagnostics"],
            json({{"checker", "tsc"},
                  {"ok", true},
                  {"note", "3 other TypeScript error(s) exist elsewhere in the project (not necessarily from this edit)."}}));

  // With the neighbour gone, all errors come from main.ts, and the counts below depend on that
  // file alone.
  fs::remove(dir / "other.ts");
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "export const v" + std::to_string(i) + ": number = 'x';\n";
  auto bad = write_via_tool(dir / "main.ts", eleven);
  auto d = bad.value["diagnostics"];
  EXPECT_EQ(d["ok"], false) << d;
  EXPECT_EQ(d["problems"].size(), 10u);
  // The note counts what the problem list does not show: 11 errors less the 10 listed leaves 1.
  EXPECT_EQ(d["note"], "1 other TypeScript error(s) exist elsewhere in the project (not necessarily from this edit).");
  EXPECT_TRUE(bad.text.ends_with(" - 10 problem(s) found by tsc")) << bad.text;

  // A JavaScript file that node accepts goes on to the project's compiler.
  write(dir / "main.ts", "export const ok = 1;\n");
  // Assigning a string to a number variable is fine for node, so the file passes the first check
  // and the second one takes over.
  auto js = write_via_tool(dir / "script.js", "// @ts-check\nlet n = 1; n = 'text';\n");
  EXPECT_EQ(js.value["diagnostics"]["checker"], "tsc") << js.value;
}

TEST_F(EditDiagnosticsTest, CompilerSearchStopsAtFoldersOthersControl) {
  ASSERT_TRUE(fs::exists(kDebianTypescript / "bin" / "tsc"));
  fs::path shared = home() / "shared";
  fs::create_directories(shared / "node_modules");
  fs::create_directory_symlink(kDebianTypescript, shared / "node_modules" / "typescript");
  fs::path project = shared / "proj";
  write(project / "tsconfig.json", "{}");
  // The project has no node_modules of its own, so the search climbs one level and finds the
  // compiler in the parent folder.
  EXPECT_EQ(find_project_tsc(project), shared / "node_modules" / "typescript" / "bin" / "tsc");
  ::chmod(shared.c_str(), 0777);
  // The compiler found is a program that will be run, so a folder that anyone may write to must
  // not supply it. Only the mode of the folder has changed since the search above.
  EXPECT_EQ(find_project_tsc(project), std::nullopt);
  // Without a compiler a JavaScript file keeps node's verdict.
  if (on_path("node")) {
    auto out = write_via_tool(project / "a.js", "const x = 1;\n");
    EXPECT_EQ(out.value["diagnostics"], json({{"checker", "node --check"}, {"ok", true}}));
  }
}
