// kv-artwork: draws the front-panel images of the editor.
//
//   kv-artwork OUTDIR                 writes OUTDIR/<id>.png for every panel image
//   kv-artwork --image ID OUT.png     writes one image
//   kv-artwork --compose DIR OUT.png  composes the editor face from DIR/*.png
#include "artwork.h"
#include "layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <exception>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    using namespace kv::art;
    try {
        if (argc == 4 && std::strcmp(argv[1], "--compose") == 0) {
            composeEditor(argv[2]).writePng(argv[3]);
            return 0;
        }
        if (argc == 4 && std::strcmp(argv[1], "--image") == 0) {
            const int id = std::atoi(argv[2]);
            if (!findImage(id))
                throw std::runtime_error("the panel has no image " + std::string(argv[2]));
            drawImage(id).writePng(argv[3]);
            return 0;
        }
        if (argc == 2 && argv[1][0] != '-') {
            // The images are independent: draw them side by side. Each
            // result depends only on its own code and seeds, not on timing.
            const std::string dir = argv[1];
            std::vector<std::string> errors(std::size(kImages));
            std::vector<std::thread> workers;
            for (size_t i = 0; i < std::size(kImages); ++i)
                workers.emplace_back([&, i] {
                    const int id = kImages[i].id;
                    try {
                        drawImage(id).writePng(dir + "/" + std::to_string(id) + ".png");
                    } catch (const std::exception& e) {
                        errors[i] = e.what();
                    }
                });
            for (auto& t : workers)
                t.join();
            int status = 0;
            for (const auto& e : errors)
                if (!e.empty()) {
                    std::fprintf(stderr, "kv-artwork: %s\n", e.c_str());
                    status = 1;
                }
            return status;
        }
        std::fprintf(stderr, "usage: kv-artwork OUTDIR | --image ID OUT.png | --compose DIR OUT.png\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kv-artwork: %s\n", e.what());
        return 1;
    }
}
