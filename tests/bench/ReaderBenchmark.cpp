// The page reader's speed: titles read from generated pages (2 KB to 2 MB,
// plain and gzip, the title near the top, in the middle or absent), next to
// a baseline measured in the same run on the same files: reading every byte
// of them once. After the usual Google Benchmark lines a table gives MB/s
// (of the bytes on disk), pages/s and the ratio of the two times.
#include "ingest/ErrorLog.h"
#include "ingest/PageReader.h"
#include "platform/CodePage.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One group of identical generated pages. `bytes` is summed from the sizes on disk after writing,
// so for gzip sets it counts compressed bytes, and every MB/s figure in the table is taken from
// it.
struct PageSet {
    std::string name;
    std::vector<std::string> files;
    bool gzip = false;
    size_t bytes = 0;  // on disk, all files together
};

enum class TitlePlace { Top, Middle, Absent };

// The baselines read in chunks of this size.
constexpr size_t kChunk = 512000;

// The fixed seed 7 makes the text the same in every run. Paragraphs of 30 random words are built
// in UTF-8 until the target is reached. The text is then converted to CP1251 and cut to at most
// `size` bytes.
std::string filler(size_t size)
{
    static const std::vector<std::string> words = {
        "погода", "новости", "курс", "рубля", "город", "статья", "weather", "news", "rates", "city", "article",
        "<a href=\"/x\">link</a>", "<b>bold</b>", "&amp;", "2024", "<br>"};
    std::mt19937 random(7);
    std::string text;
    while (text.size() < size) {
        text += "<p>";
        for (int i = 0; i < 30; ++i)
            text += words[random() % words.size()] + " ";
        text += "</p>\n";
    }
    return tw::CodePage("CP1251").fromUtf8(text).substr(0, size);
}

std::string makePage(size_t size, TitlePlace place)
{
    // Built once on first call and shared by every page. `2u << 20` is 2097152 bytes, enough for
    // the largest 2MB set.
    static const std::string source = filler(2u << 20);
    const std::string head = "<!DOCTYPE html>\n<html><head>\n"
                             "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\n";
    const std::string title = "<title>" + tw::CodePage("CP1251").fromUtf8("Заголовок страницы &mdash; тест") +
                              "</title>\n";
    // The head and title lengths are subtracted so the page lands near `size`. If `size` is no
    // larger than both together, the body is empty. The 14 bytes of "</head><body>\n" are not
    // counted.
    std::string body = source.substr(0, size > head.size() + title.size() ? size - head.size() - title.size() : 0);
    switch (place) {
    case TitlePlace::Top:
        return head + title + "</head><body>\n" + body;
    case TitlePlace::Middle:
        // The title goes in at half the body's byte length, so it may split a word or a tag of the
        // filler.
        return head + "</head><body>\n" + body.insert(body.size() / 2, title);
    // Absent falls through to the return below, which is the page without a title.
    case TitlePlace::Absent:
        break;
    }
    return head + "</head><body>\n" + body;
}

void writeFile(const fs::path& file, const std::string& content, bool gzip)
{
    if (gzip) {
        // Mode "wb6" writes with compression level 6. `gzwrite` takes an unsigned length, which
        // holds pages of a few MB.
        gzFile gz = gzopen(file.c_str(), "wb6");
        gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
        gzclose(gz);
    } else {
        // The temporary stream is closed at the end of this statement, so the `file_size` call
        // that follows sees every byte.
        std::ofstream(file, std::ios::binary) << content;
    }
}

std::vector<PageSet> makeSets(const fs::path& root)
{
    struct Size {
        const char* name;
        size_t bytes;
        int count;
    };
    // Counts fall as sizes grow: 256×2 KiB, 32×64 KiB, 8×512 KiB and 4×2 MiB. With two encodings
    // and three title places that gives 24 sets.
    const Size sizes[] = {{"2KB", 2 << 10, 256}, {"64KB", 64 << 10, 32}, {"512KB", 512 << 10, 8}, {"2MB", 2 << 20, 4}};
    const std::pair<const char*, TitlePlace> places[] = {
        {"top", TitlePlace::Top}, {"middle", TitlePlace::Middle}, {"absent", TitlePlace::Absent}};
    std::vector<PageSet> sets;
    for (const Size& size : sizes)
        for (bool gzip : {false, true})
            for (const auto& [placeName, place] : places) {
                PageSet set;
                // For example "64KB/gzip/middle". The name is both the set's directory and the
                // suffix of its benchmark names, and Finalize looks times up by it.
                set.name = std::string(size.name) + "/" + (gzip ? "gzip" : "plain") + "/" + placeName;
                set.gzip = gzip;
                fs::path dir = root / set.name;
                fs::create_directories(dir);
                // One page is made per set and written `count` times, so all files of a set are
                // the same.
                std::string page = makePage(size.bytes, place);
                for (int i = 0; i < size.count; ++i) {
                    fs::path file = dir / ("page" + std::to_string(i) + ".html");
                    writeFile(file, page, gzip);
                    set.files.push_back(file.string());
                    set.bytes += fs::file_size(file);
                }
                sets.push_back(std::move(set));
            }
    return sets;
}

// Each iteration reads the title of every file in the set, and DoNotOptimize keeps the result from
// being discarded. Bytes and items are given per iteration, so rates are per set pass.
void readTitles(benchmark::State& state, tw::PageReader* reader, const PageSet* set)
{
    for (auto _ : state)
        for (const std::string& file : set->files)
            benchmark::DoNotOptimize(reader->ReadPageTitle(file, set->gzip));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(set->bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set->files.size()));
}

// The baseline: every byte of the files read once, in the reader's chunks.
void readOnce(benchmark::State& state, const PageSet* set)
{
    // One buffer of the reader's chunk size is reused for every file.
    std::vector<char> buffer(kChunk);
    for (auto _ : state)
        for (const std::string& file : set->files) {
            int fd = ::open(file.c_str(), O_RDONLY);
            while (::read(fd, buffer.data(), buffer.size()) > 0)
                benchmark::ClobberMemory();
            ::close(fd);
        }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(set->bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set->files.size()));
}

// A second floor for compressed pages: decompressing every file once in
// memory, which no reader of a compressed page can avoid.
void gunzipOnce(benchmark::State& state, const PageSet* set)
{
    std::vector<char> buffer(kChunk);
    for (auto _ : state)
        for (const std::string& file : set->files) {
            // Bytes processed below are still the compressed bytes on disk, which keeps this MB/s
            // comparable with the reader's row for the same set.
            gzFile gz = gzopen(file.c_str(), "rb");
            while (gzread(gz, buffer.data(), static_cast<unsigned>(buffer.size())) > 0)
                benchmark::ClobberMemory();
            gzclose(gz);
        }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(set->bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(set->files.size()));
}

// Times of one pass over several sets.
struct Totals {
    // Seconds per pass summed over sets, with their MB and page counts.
    double reader = 0, baseline = 0, gunzip = 0, mb = 0, pages = 0;

    void add(double readerTime, double baselineTime, double gunzipTime, double megabytes, double pageCount)
    {
        reader += readerTime;
        baseline += baselineTime;
        gunzip += gunzipTime;
        mb += megabytes;
        pages += pageCount;
    }

    void print(const char* name) const
    {
        // A total with no timed reader or baseline prints nothing.
        if (reader <= 0 || baseline <= 0)
            return;
        std::printf("| %s | %.0f | %.2f | %.0f | %.0f | %.0f | %.2f |", name, pages, mb, mb / reader, pages / reader,
                    mb / baseline, reader / baseline);
        if (gunzip > 0)
            std::printf(" %.0f | %.2f |\n", mb / gunzip, reader / gunzip);
        else
            std::printf(" | |\n");
    }
};

// Prints the usual lines, then the table of both measurements per set.
class TableReporter : public benchmark::ConsoleReporter {
public:
    explicit TableReporter(const std::vector<PageSet>& sets) : sets_(sets) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Only plain iteration runs without errors are kept, so aggregate rows from repetitions
        // are skipped. The time per iteration is converted to seconds, e.g. 1500 µs / 1e6 = 0.0015
        // s.
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                seconds_[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n| pages | files | MB on disk | reader MB/s | reader pages/s | read-once MB/s | ratio |"
                    " gunzip-once MB/s | ratio to gunzip |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        Totals plain, gzip;
        for (const PageSet& set : sets_) {
            // `operator[]` stores 0 for a name that never ran. The check below then skips that
            // set, as happens when a filter left its benchmarks out.
            double reader = seconds_["reader/" + set.name], baseline = seconds_["read-once/" + set.name];
            if (reader <= 0 || baseline <= 0)
                continue;
            // Decimal megabytes: 2048000 bytes give 2.05.
            double mb = set.bytes / 1e6;
            std::printf("| %s | %zu | %.2f | %.0f | %.0f | %.0f | %.2f |", set.name.c_str(), set.files.size(), mb,
                        mb / reader, set.files.size() / reader, mb / baseline, reader / baseline);
            double gunzip = seconds_["gunzip-once/" + set.name];
            if (gunzip > 0)
                std::printf(" %.0f | %.2f |\n", mb / gunzip, reader / gunzip);
            else
                std::printf(" | |\n");
            (set.gzip ? gzip : plain).add(reader, baseline, gunzip, mb, set.files.size());
        }
        plain.print("all plain sets, once each");
        gzip.print("all gzip sets, once each");
        // The combined total drops the gunzip time, since plain sets have no gunzip baseline, so
        // its last two columns stay empty.
        Totals all = plain;
        all.add(gzip.reader, gzip.baseline, 0, gzip.mb, gzip.pages);
        all.gunzip = 0;
        all.print("all sets, once each");
    }

private:
    // A reference: the vector passed in must outlive the reporter, as `sets` in main does.
    const std::vector<PageSet>& sets_;
    std::map<std::string, double> seconds_;
};


}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // mkdtemp replaces the XXXXXX in place, which needs the writable buffer `data()` gives.
    std::string tmpl = (fs::temp_directory_path() / "tracewood-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    fs::path root = tmpl;
    // Failures the reader logs during the run go to this file, which is checked after all
    // benchmarks.
    tw::SetErrorLogFile((root / "errors.log").string());
    std::vector<PageSet> sets = makeSets(root / "pages");
    // One reader is shared by every "reader/" benchmark.
    tw::PageReader reader("");
    for (const PageSet& set : sets) {
        // The benchmarks keep pointers to `reader` and to elements of `sets`, so neither may move
        // or change size until RunSpecifiedBenchmarks returns.
        benchmark::RegisterBenchmark(("reader/" + set.name).c_str(), readTitles, &reader, &set)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("read-once/" + set.name).c_str(), readOnce, &set)->Unit(benchmark::kMicrosecond);
        // The decompression floor is registered only for gzip sets. Plain rows show its columns
        // empty.
        if (set.gzip)
            benchmark::RegisterBenchmark(("gunzip-once/" + set.name).c_str(), gunzipOnce, &set)
                ->Unit(benchmark::kMicrosecond);
    }
    TableReporter reporter(sets);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A non-empty error log keeps the whole temporary tree for inspection and makes the exit code
    // 1. Otherwise the tree is removed.
    bool errors = fs::exists(root / "errors.log") && fs::file_size(root / "errors.log") > 0;
    if (errors)
        std::fprintf(stderr, "the reader logged failures: see %s\n", (root / "errors.log").c_str());
    else
        fs::remove_all(root);
    return errors ? 1 : 0;
}
