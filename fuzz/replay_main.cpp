// Runs a fuzz target over files without libFuzzer, so that the normal build replays the kept
// corpora and every input that once failed. Arguments are files or folders (read one level deep).
// Exits non-zero when an argument cannot be read; a failing input aborts as under the fuzzer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            for (const auto& f : files) {
                if (!replay(f)) {
                    std::cerr << "cannot read " << f << "\n";
                    return 2;
                }
                ++count;
            }
        } else if (replay(arg)) {
            ++count;
        } else {
            std::cerr << "cannot read " << arg << "\n";
            return 2;
        }
    }
    std::cout << count << " inputs replayed\n";
    return 0;
}
