// The storage-text screen (checkStorageText) on 40 MB texts, valid and built to be costly, beside
// reading a valid 40 MB camera file through PinholeCamera::read (which screens it, then parses it).
// The screen should take at most half the time and no more memory than that read. Peak memory is
// the resident peak while the row runs above what was resident before it (the text is made
// beforehand). The one-line rows screen and read texts whose content stands on a single line at 1,
// 4 and 16 MB: their times should grow with the size alone.

#include <fstream>
#include <map>
#include <string>

#include "benchSupport.hpp"
#include "ondrel/core/pinholeCamera.hpp"
#include "ondrel/utils/storageText.hpp"

namespace {

// Measures the storage-text screen (vorlune::checkStorageText) and full file reads against Google
// Benchmark rows, over texts built once and cached by name. Every 40 MB text comes from text(),
// which makes each one at its first request and hands out the same string afterwards, so building
// it falls outside the timed loop and outside the memory baseline. The screen rows time the check
// alone, while BM_ReadCamera and readStorage first write the text to a scratch file and then time
// a whole read from disk. The one-line rows build their texts with oneLineText at the row's size
// argument and report bytes processed, so throughput can be compared across 1, 4 and 16 MB.
constexpr std::size_t kTextBytes = std::size_t(40) << 20;

// Resident memory now, in MB.
double residentMB() {
    // Reads the Linux proc status file; the VmRSS line gives the resident size in kB, hence the
    // division by 1024. When no such line is found, 0 is returned.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The same scratch folder serves every row, and main removes it once all rows have run.
const std::string& folder() { return velmora_bench::scratchFolder("velmora_storage_bench_"); }

// `unit` repeated between `head` and `tail` to about kTextBytes.
std::string repeated(const std::string& head, const std::string& unit, const std::string& tail) {
    std::string text = head;
    // The loop stops once the size reaches kTextBytes, so the text ends up shorter than kTextBytes
    // plus one unit, plus the head and tail; the reserve covers that bound.
    text.reserve(kTextBytes + unit.size() + tail.size());
    while (text.size() < kTextBytes) text += unit;
    return text + tail;
}

// A camera file with a large extra matrix (which the reader parses and ignores), as OpenCV writes
// it in YAML.
std::string validCamera() {
    // One double per 24 bytes of kTextBytes, 41,943,040 / 24 = 1,747,626 elements, which brings
    // the YAML text to about the 40 MB of the other texts.
    cv::Mat extra(1, int(kTextBytes / 24), CV_64F);
    cv::randu(extra, 0, 1);
    // MEMORY mode writes into a string that releaseAndGetString returns, so no file is involved;
    // the ".yml" name only chooses the YAML format.
    cv::FileStorage out(".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    out << "camera" << "{";
    out << "K" << cv::Mat(cv::Matx33d(100, 0, 50, 0, 100, 40, 0, 0, 1));
    out << "D" << cv::Mat(cv::Matx<double, 1, 5>(0.1, 0.01, 0, 0, 0.001));
    out << "width" << 640 << "height" << 480;
    out << "extra" << extra;
    out << "}";
    return out.releaseAndGetString();
}

// A float matrix's binary data (header "1f", two floats).
constexpr const char* kFloatData = "MWYgICAgICAgICAgICAgICAgICAgICAgAAAAPwAAgD8=";

// Caches by name in a std::map, whose references stay valid as later names are inserted, so
// callers may keep the returned reference. An empty entry means not built yet; a name matching no
// branch stays empty and is returned as an empty text.
const std::string& text(const std::string& name) {
    static std::map<std::string, std::string> texts;
    std::string& text = texts[name];
    if (!text.empty()) return text;
    const std::string yamlHead = "%YAML:1.0\n---\n";
    const std::string xmlHead = "<?xml version=\"1.0\"?>\n<opencv_storage>\n";
    if (name == "validCameraYaml") {
        text = validCamera();
    } else if (name == "validSmallBase64Yaml") {
        text = repeated(yamlHead, std::string("w: !!binary |\n   ") + kFloatData + "\n", "");
    } else if (name == "validSmallBase64Xml") {
        text = repeated(xmlHead, std::string("<w type_id=\"binary\">\n  ") + kFloatData + "\n</w>\n", "</opencv_storage>\n");
    } else if (name == "validSmallBase64Json") {
        text = repeated("{\n", std::string("    \"w\": \"$base64$") + kFloatData + "\",\n", "    \"end\": 1\n}\n");
    } else if (name == "markersInUnclosedXmlElements") {
        // Opening binary elements that are never closed, repeated to the full size, with no
        // closing storage tag.
        text = repeated(xmlHead, "<w type_id=\"binary\">\n", "");
    } else if (name == "markersBeforeYamlComments") {
        text = repeated(yamlHead + "w:\n", "   - !!binary |\n" + std::string(8, ' ') + "# a comment line\n", "");
    } else if (name == "validBinaryAfterYamlComments") {
        text = repeated(yamlHead, std::string("w: !!binary |\n   # a comment line\n   # another\n   ") + kFloatData + "\n", "");
    } else if (name == "markersInYamlComments") {
        // Each repeated line is a YAML comment that holds a binary marker; only the final "a: 1"
        // is content.
        text = repeated(yamlHead, "# !!binary\n", "a: 1\n");
    } else if (name == "markersInJsonStrings") {
        // The marker sits inside a JSON string after an escaped quote, so it is string content and
        // not a real base64 field.
        text = repeated("{\n", "    \"w\": \"x \\\"$base64$ICAgICAgICAgICAgICAgICAgICAgICAg\",\n", "    \"end\": 1\n}\n");
    }
    return text;
}

void screen(benchmark::State& state, const char* name) {
    const std::string& input = text(name);
    // The peak is reset and the baseline taken after the text exists, so added_peak_MB counts only
    // what the screen itself allocates.
    velmora_bench::resetPeakMemory();
    const double before = residentMB();
    for (auto _ : state) {
        bool refused = false;
        try {
            // A refusal shows up as a cv::Exception; it is caught so the costly texts keep running
            // and report refused = 1 rather than stopping the row.
            vorlune::checkStorageText(input);
        } catch (const cv::Exception&) {
            refused = true;
        }
        benchmark::DoNotOptimize(refused);
        // Every iteration overwrites the counter, so the reported value is the outcome of the last
        // run, which is the same each time for a fixed input.
        state.counters["refused"] = refused;
    }
    state.counters["added_peak_MB"] = velmora_bench::peakMemoryMB() - before;
    state.counters["text_MB"] = double(input.size()) / (1 << 20);
}

void BM_ReadCamera(benchmark::State& state) {
    const std::string path = folder() + "/camera.yml";
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the timed reads open the file.
        std::ofstream(path, std::ios::binary) << text("validCameraYaml");
    }
    velmora_bench::resetPeakMemory();
    const double before = residentMB();
    for (auto _ : state) {
        // The camera is constructed empty each iteration; an empty cameraMatrix after read() means
        // nothing was read, and that is reported as a row error.
        PinholeCamera camera{cv::Mat(), cv::Mat(), PoseRT(), cv::Size()};
        camera.read(path);
        if (camera.cameraMatrix.empty()) state.SkipWithError("no camera read");
    }
    state.counters["added_peak_MB"] = velmora_bench::peakMemoryMB() - before;
    state.counters["text_MB"] = double(text("validCameraYaml").size()) / (1 << 20);
}
BENCHMARK(BM_ReadCamera)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A whole read of a valid text from its file: screen and parse.
void readStorage(benchmark::State& state, const char* name, const char* extension) {
    const std::string path = folder() + "/" + name + extension;
    {
        std::ofstream(path, std::ios::binary) << text(name);
    }
    velmora_bench::resetPeakMemory();
    const double before = residentMB();
    for (auto _ : state) {
        cv::FileStorage storage;
        // The storage is declared inside the loop, so each iteration also pays for releasing what
        // the previous one parsed.
        if (!vorlune::openStorageForReading(path, storage)) state.SkipWithError("not read");
    }
    state.counters["added_peak_MB"] = velmora_bench::peakMemoryMB() - before;
    state.counters["text_MB"] = double(text(name).size()) / (1 << 20);
}
BENCHMARK_CAPTURE(readStorage, validSmallBase64Yaml, "validSmallBase64Yaml", ".yml")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(readStorage, validSmallBase64Xml, "validSmallBase64Xml", ".xml")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(readStorage, validSmallBase64Json, "validSmallBase64Json", ".json")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK_CAPTURE(screen, validCameraYaml, "validCameraYaml")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(screen, validSmallBase64Yaml, "validSmallBase64Yaml")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(screen, validSmallBase64Xml, "validSmallBase64Xml")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(screen, validSmallBase64Json, "validSmallBase64Json")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(screen, validBinaryAfterYamlComments, "validBinaryAfterYamlComments")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(screen, markersInUnclosedXmlElements, "markersInUnclosedXmlElements")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(screen, markersBeforeYamlComments, "markersBeforeYamlComments")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(screen, markersInYamlComments, "markersInYamlComments")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(screen, markersInJsonStrings, "markersInJsonStrings")->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Texts whose content stands on one line, as other tools and scripts write them: the screen's
// cost must grow with the text's length alone. Each holds a camera; `megabytes` sets its size.
enum class OneLine { xmlMatrix, xmlAttributes, yamlStrings, yamlNumbers, json };

std::string oneLineText(OneLine kind, std::size_t megabytes) {
    // For example, 4 MB gives 4 << 20 = 4,194,304 bytes before the tail is added.
    const std::size_t size = megabytes << 20;
    const char* data = "100. 0. 50. 0. 100. 40. 0. 0. 1.";
    const std::string xmlCamera = std::string("<?xml version=\"1.0\"?><opencv_storage><camera><K type_id=\"opencv-matrix\">") +
                                  "<rows>3</rows><cols>3</cols><dt>d</dt><data>" + data + "</data></K></camera>";
    // Only the YAML header lines and the final newline break lines; the camera and every repeated
    // unit stay on one line.
    const std::string yamlCamera = std::string("%YAML:1.0\n---\ncamera: {K: !!opencv-matrix {rows: 3, cols: 3, dt: d, data: [") +
                                   "100., 0., 50., 0., 100., 40., 0., 0., 1.]}}\n";
    std::string text;
    std::string unit;
    std::string tail;
    switch (kind) {
        case OneLine::xmlMatrix:
            // The extra matrix states one row and one column while its data runs to the full size.
            text = xmlCamera + "<extra type_id=\"opencv-matrix\"><rows>1</rows><cols>1</cols><dt>d</dt><data>";
            unit = "0.12345678901234566 ";
            tail = "</data></extra></opencv_storage>\n";
            break;
        case OneLine::xmlAttributes:
            text = xmlCamera + "<extra>";
            unit = "<_ type_id=\"opencv-matrix\"><rows>1</rows><cols>1</cols><dt>d</dt><data>0.5</data></_>";
            tail = "</extra></opencv_storage>\n";
            break;
        case OneLine::yamlStrings:
            text = yamlCamera + "extra: [";
            unit = "\"name 1234\", ";
            tail = "\"end\"]\n";
            break;
        case OneLine::yamlNumbers:
            text = yamlCamera + "extra: [";
            unit = "0.12345678901234566, ";
            tail = "1.]\n";
            break;
        case OneLine::json:
            text = "{\"camera\": {\"K\": {\"type_id\": \"opencv-matrix\", \"rows\": 3, \"cols\": 3, \"dt\": \"d\", "
                   "\"data\": [100., 0., 50., 0., 100., 40., 0., 0., 1.]}}, \"extra\": [";
            unit = "\"name 1234\", ";
            tail = "\"end\"]}\n";
            break;
    }
    text.reserve(size + unit.size() + tail.size());
    while (text.size() < size) text += unit;
    return text + tail;
}

const char* extensionOf(OneLine kind) {
    switch (kind) {
        case OneLine::xmlMatrix:
        case OneLine::xmlAttributes:
            return ".xml";
        case OneLine::json:
            return ".json";
        // Both YAML kinds, yamlStrings and yamlNumbers, take this branch.
        default:
            return ".yml";
    }
}

void screenOneLine(benchmark::State& state, OneLine kind) {
    // Built per row outside the timed loop; range(0) is the size in MB given by Arg.
    const std::string input = oneLineText(kind, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // No exception is caught here, so these texts are expected to pass the screen.
        vorlune::checkStorageText(input);
        benchmark::ClobberMemory();
    }
    // Bytes per second should stay level from 1 to 16 MB when cost grows only with length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// The whole read of the same text from its file: screen and parse.
void readOneLine(benchmark::State& state, OneLine kind) {
    // The file name includes the kind's number, so each kind has its own file, which every size of
    // that kind overwrites.
    const std::string path = folder() + "/oneLine" + std::to_string(static_cast<int>(kind)) + extensionOf(kind);
    const std::string input = oneLineText(kind, static_cast<std::size_t>(state.range(0)));
    {
        std::ofstream(path, std::ios::binary) << input;
    }
    for (auto _ : state) {
        cv::FileStorage storage;
        if (!vorlune::openStorageForReading(path, storage)) state.SkipWithError("not read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// Registers, for one kind, a screen row and a read row at 1, 4 and 16 MB each, six rows in all.
#define ONE_LINE_ROWS(kind)                                                                                   \
    BENCHMARK_CAPTURE(screenOneLine, kind, OneLine::kind)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(readOneLine, kind, OneLine::kind)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)
ONE_LINE_ROWS(xmlMatrix);
ONE_LINE_ROWS(xmlAttributes);
ONE_LINE_ROWS(yamlStrings);
ONE_LINE_ROWS(yamlNumbers);
ONE_LINE_ROWS(json);

}  // namespace

// Runs the registered rows with the command-line arguments, then removes the scratch folder.
int main(int argc, char** argv) { return velmora_bench::runBenchmarksThenRemove(argc, argv, folder()); }
