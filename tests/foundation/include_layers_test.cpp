// Each decoder's folders are layers that point one way: a file may include
// only files of its own layer or below, so a stage never reaches up into the
// code that drives it. Headers from outside the decoder (bounded, codec_common,
// the system) are free. Modules (x.h with x.cpp) may not include each other in
// a circle, not even inside one folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct LayerTable {
    std::string root;                   // the decoder's folder
    std::string publicHeader;           // exported header, counted as the lowest layer
    std::map<std::string, int> folders; // first folder of a path -> layer
    bool enforced;                      // off while the decoder is being layered
};

void PrintTo(const LayerTable &t, std::ostream *os) { *os << t.root; }

struct IncludeEdge {
    std::string from; // paths relative to the root
    std::string to;
};

bool IsSource(const fs::path &p) {
    static const std::set<std::string> kExt = {".h", ".hpp", ".c", ".cpp", ".def", ".inc"};
    return kExt.count(p.extension().string()) != 0;
}

std::string Relative(const fs::path &root, const fs::path &p) {
    return fs::relative(fs::weakly_canonical(p), fs::weakly_canonical(root)).generic_string();
}

// Quoted includes resolve as the compiler does for the decoders: beside the
// including file, then from the decoder's root, then from its api/ folder.
// What resolves to nothing inside the root is an outside header.
std::vector<IncludeEdge> CollectIncludes(const fs::path &root) {
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<IncludeEdge> edges;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !IsSource(entry.path())) {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, kInclude)) {
                continue;
            }
            const fs::path name = m[1].str();
            for (const fs::path &base : {entry.path().parent_path(), root, root / "api"}) {
                if (fs::is_regular_file(base / name)) {
                    edges.push_back({Relative(root, entry.path()), Relative(root, base / name)});
                    break;
                }
            }
        }
    }
    return edges;
}

int LayerOf(const LayerTable &t, const std::string &path, std::vector<std::string> *problems) {
    if (path == t.publicHeader) {
        return 0;
    }
    const auto slash = path.find('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const auto it = t.folders.find(folder);
    if (it == t.folders.end()) {
        problems->push_back(path + ": its folder \"" + folder + "\" is in no layer");
        return -1;
    }
    return it->second;
}

// The exported header stands alone: the API's own source sits above everything.
std::string ModuleOf(const LayerTable &t, const std::string &path) {
    const fs::path p(path);
    if (path == t.publicHeader || p.extension() == ".def" || p.extension() == ".inc") {
        return path;
    }
    return (p.parent_path() / p.stem()).generic_string();
}

// One circle of the module graph, or empty.
std::vector<std::string> FindCycle(const std::map<std::string, std::set<std::string>> &graph) {
    std::map<std::string, int> state; // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::vector<std::string> cycle;
    std::function<bool(const std::string &)> visit = [&](const std::string &m) {
        state[m] = 1;
        path.push_back(m);
        const auto it = graph.find(m);
        if (it != graph.end()) {
            for (const auto &next : it->second) {
                if (state[next] == 1) {
                    auto start = std::find(path.begin(), path.end(), next);
                    cycle.assign(start, path.end());
                    cycle.push_back(next);
                    return true;
                }
                if (state[next] == 0 && visit(next)) {
                    return true;
                }
            }
        }
        path.pop_back();
        state[m] = 2;
        return false;
    };
    for (const auto &node : graph) {
        if (state[node.first] == 0 && visit(node.first)) {
            break;
        }
    }
    return cycle;
}

std::vector<std::string> CheckLayers(const LayerTable &t, const fs::path &root) {
    std::vector<std::string> problems;
    std::map<std::string, std::set<std::string>> modules;
    for (const auto &e : CollectIncludes(root)) {
        const int from = LayerOf(t, e.from, &problems);
        const int to = LayerOf(t, e.to, &problems);
        if (from >= 0 && to > from) {
            problems.push_back(e.from + " includes " + e.to + ": layer " + std::to_string(from) +
                               " may not reach layer " + std::to_string(to));
        }
        if (ModuleOf(t, e.from) != ModuleOf(t, e.to)) {
            modules[ModuleOf(t, e.from)].insert(ModuleOf(t, e.to));
        }
    }
    const auto cycle = FindCycle(modules);
    if (!cycle.empty()) {
        std::string text = "include cycle:";
        for (const auto &m : cycle) {
            text += " " + m;
        }
        problems.push_back(text);
    }
    return problems;
}

const std::map<std::string, int> kHevcLayers = {{"common", 0}, {"stream", 1},  {"entropy", 2},
                                                {"recon", 3},  {"simd", 3},    {"threads", 4},
                                                {"api", 5}};
const std::map<std::string, int> kSvacLayers = {{"common", 0}, {"stream", 1}, {"entropy", 2},
                                                {"recon", 3},  {"interp", 3}, {"simd", 3},
                                                {"threads", 4}, {"api", 5}};

class DecoderLayers : public ::testing::TestWithParam<LayerTable> {};

TEST_P(DecoderLayers, IncludesPointDownAndFormNoCycle) {
    const LayerTable &t = GetParam();
    if (!t.enforced) {
        GTEST_SKIP() << t.root << " is not layered yet";
    }
    const fs::path root = fs::path(CVX_SOURCE_DIR) / t.root;
    ASSERT_TRUE(fs::is_directory(root)) << root;
    const auto problems = CheckLayers(t, root);
    for (const auto &p : problems) {
        ADD_FAILURE() << t.root << "/" << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderLayers,
                         ::testing::Values(LayerTable{"hevc_decoder", "api/ih265d.h", kHevcLayers, true},
                                           LayerTable{"svac_decoder", "api/svac3d.h", kSvacLayers, true}),
                         [](const auto &info) {
                             return info.param.root == "hevc_decoder" ? std::string("Hevc")
                                                                      : std::string("Svac3");
                         });

// The checker itself, on a small tree holding each kind of fault.
class LayerChecker : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("include_layers_" + std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void Write(const std::string &path, const std::string &text) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }
    std::vector<std::string> Check() {
        return CheckLayers(LayerTable{"x", "api/pub.h", kHevcLayers, false}, root_);
    }
    fs::path root_;
};

TEST_F(LayerChecker, AcceptsDownwardAndOutsideIncludes) {
    Write("api/pub.h", "");
    Write("stream/nal.h", "#include \"api/pub.h\"\n#include \"bounded.h\"\n#include <vector>\n");
    Write("stream/nal.cpp", "#include \"stream/nal.h\"\n");
    Write("recon/sao.cpp", "#include \"stream/nal.h\"\n#include \"pub.h\"\n");
    Write("threads/rows.cpp", "#include \"recon/sao.h\"\n");
    EXPECT_TRUE(Check().empty());
}

TEST_F(LayerChecker, RefusesUpwardIncludesCyclesAndUnknownFolders) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"upward", {{"threads/rows.h", ""}, {"stream/nal.cpp", "#include \"threads/rows.h\"\n"}},
         "stream/nal.cpp includes threads/rows.h"},
        {"beside", {{"stream/rows.h", ""}, {"entropy/cabac.cpp", "#include \"../threads/q.h\"\n"},
                    {"threads/q.h", ""}},
         "entropy/cabac.cpp includes threads/q.h"},
        {"cycle", {{"recon/a.h", ""}, {"recon/b.h", ""}, {"recon/a.cpp", "#include \"recon/b.h\"\n"},
                   {"recon/b.cpp", "#include \"recon/a.h\"\n"}},
         "include cycle:"},
        {"unknown", {{"misc/x.h", ""}, {"recon/a.cpp", "#include \"misc/x.h\"\n"}},
         "\"misc\" is in no layer"},
    };
    for (const auto &c : cases) {
        fs::remove_all(root_);
        for (const auto &f : c.files) {
            Write(f.first, f.second);
        }
        const auto problems = Check();
        bool found = false;
        for (const auto &p : problems) {
            found = found || p.find(c.expected) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.name << ": no problem names \"" << c.expected << "\"";
    }
}

// ---- The reconstruction stage behind its interface ----
// Touching a header of the reconstruction stage (recon/, simd/, interp/) must
// recompile only that stage: no file outside it includes, directly or through
// other headers, any stage header except the few that form its interface.
// Those hold declarations and forward-declared types only (the kernel table is
// a pointer to an incomplete type there), and the check sees to that too: what
// an interface header includes is in the closure of whoever includes it.
struct StageInterface {
    std::string root;
    std::set<std::string> stageFolders;
    std::set<std::string> allowed; // stage headers the rest of the decoder may reach
};

void PrintTo(const StageInterface &s, std::ostream *os) { *os << s.root; }

// One problem per outside file and stage header it reaches, with the include chain.
std::vector<std::string> CheckStageClosure(const StageInterface &s, const fs::path &root) {
    std::map<std::string, std::set<std::string>> graph;
    std::set<std::string> files;
    for (const auto &e : CollectIncludes(root)) {
        graph[e.from].insert(e.to);
        files.insert(e.from);
    }
    const auto inStage = [&](const std::string &path) {
        const auto slash = path.find('/');
        return slash != std::string::npos && s.stageFolders.count(path.substr(0, slash)) != 0;
    };
    std::vector<std::string> problems;
    for (const auto &file : files) {
        if (inStage(file)) {
            continue;
        }
        std::map<std::string, std::string> via; // reached file -> the file including it
        std::vector<std::string> queue = {file};
        via[file] = "";
        for (size_t i = 0; i < queue.size(); i++) {
            for (const auto &next : graph[queue[i]]) {
                if (via.emplace(next, queue[i]).second) {
                    queue.push_back(next);
                }
            }
        }
        for (const auto &reached : via) {
            if (!inStage(reached.first) || s.allowed.count(reached.first) != 0) {
                continue;
            }
            std::string chain = reached.first;
            for (std::string at = reached.second; !at.empty(); at = via[at]) {
                chain = at + " -> " + chain;
            }
            problems.push_back(file + " reaches stage header " + reached.first + ": " + chain);
        }
    }
    return problems;
}

const StageInterface kHevcStage = {
    "hevc_decoder",
    {"recon", "simd"},
    {
        // The decoder handle extends the reconstruction context; it also
        // declares the table's creation step, which create calls.
        "recon/recon_ctx.h",
        // The CTU pipeline's entry points that the row and slice drivers call.
        "recon/ctu_recon.h",
    }};
const StageInterface kSvacStage = {
    "svac_decoder",
    {"recon", "simd", "interp"},
    {
        // The decoder handle extends the reconstruction context; it also
        // declares the table's creation step, which create calls.
        "recon/recon_context.h",
        // The per-CTU steps and the patch loop that the row drivers run.
        "recon/ctu_driver.h",
        // Border extension of a finished picture, called by the thread-mode queue.
        "recon/frame_border.h",
    }};

class StageClosure : public ::testing::TestWithParam<StageInterface> {};

TEST_P(StageClosure, OnlyTheInterfaceHeadersReachTheRestOfTheDecoder) {
    const StageInterface &s = GetParam();
    const fs::path root = fs::path(CVX_SOURCE_DIR) / s.root;
    ASSERT_TRUE(fs::is_directory(root)) << root;
    for (const auto &h : s.allowed) {
        EXPECT_TRUE(fs::is_regular_file(root / h)) << s.root << "/" << h << " is listed but missing";
    }
    for (const auto &p : CheckStageClosure(s, root)) {
        ADD_FAILURE() << s.root << "/" << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Decoders, StageClosure, ::testing::Values(kHevcStage, kSvacStage),
                         [](const auto &info) {
                             return info.param.root == "hevc_decoder" ? std::string("Hevc")
                                                                      : std::string("Svac3");
                         });

TEST_F(LayerChecker, StageClosureFollowsIncludesThroughOtherHeaders) {
    const StageInterface s = {"x", {"recon", "simd"}, {"recon/ctx.h"}};
    Write("recon/ctx.h", "");
    Write("recon/table.h", "#include \"simd/sigs.h\"\n");
    Write("simd/sigs.h", "");
    Write("recon/sao.cpp", "#include \"recon/table.h\"\n");
    Write("threads/handle.h", "#include \"recon/ctx.h\"\n");
    Write("threads/rows.cpp", "#include \"threads/handle.h\"\n");
    EXPECT_TRUE(CheckStageClosure(s, root_).empty()) << "the interface alone and the stage's own includes";
    // The interface header starts to pull in the table: every file above sees it.
    Write("recon/ctx.h", "#include \"table.h\"\n");
    const auto problems = CheckStageClosure(s, root_);
    const std::set<std::string> got(problems.begin(), problems.end());
    const std::set<std::string> expected = {
        "threads/handle.h reaches stage header recon/table.h: threads/handle.h -> recon/ctx.h -> recon/table.h",
        "threads/handle.h reaches stage header simd/sigs.h: threads/handle.h -> recon/ctx.h -> recon/table.h -> "
        "simd/sigs.h",
        "threads/rows.cpp reaches stage header recon/table.h: threads/rows.cpp -> threads/handle.h -> recon/ctx.h "
        "-> recon/table.h",
        "threads/rows.cpp reaches stage header simd/sigs.h: threads/rows.cpp -> threads/handle.h -> recon/ctx.h -> "
        "recon/table.h -> simd/sigs.h",
    };
    EXPECT_EQ(got, expected);
}

} // namespace
