// Writes the seed corpora of the fuzz targets into <folder>/zip_reader and <folder>/json_record:
// small archives with every entry method the reader takes (7z writes the methods the test
// writer cannot; skipped when 7z is missing), with a data descriptor, Zip64 fields, folders,
// links and damaged fields, and records with every kind of value.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/zip_writer.h"

namespace fsys = std::filesystem;
using vl::test::ZipSpec;
using vl::test::ZipWriter;

namespace {

void write_archives(const fsys::path& dir) {
  const std::string text = vl::test::text_bytes(3000, 7);
  // Writes one archive per call, with its entries in the order of specs; members a spec leaves out
  // keep ZipSpec's defaults.
  auto archive = [&](const std::string& name, const std::vector<ZipSpec>& specs) {
    ZipWriter w(dir / name);
    for (const auto& s : specs) w.add(s);
    w.finish();
  };
  archive("stored.zip", {{.name = "a.txt", .data = "hello", .method = 0}});
  archive("deflate.zip", {{.name = "Data/a.pak", .data = text}, {.name = "Vantorel.exe", .data = "MZ"}});
  archive("zstd.zip", {{.name = "z.bin", .data = text, .method = 93}});
  archive("descriptor.zip", {{.name = "d.txt", .data = text, .data_descriptor = true}});
  archive("zip64.zip", {{.name = "big.bin", .data = text, .zip64 = true}});
  archive("bad_crc.zip", {{.name = "c.txt", .data = text, .crc = 1}});
  // The byte 0x82 is é in code page 437 and is not valid UTF-8 here, hence the cleared utf8
  // member.
  archive("cp437.zip", {{.name = "caf\x82.txt", .data = "x", .utf8 = false}});
  // Joined to the extraction folder, this name would land beside it, which is where the ZIP fuzz
  // target looks for stray files.
  archive("climb.zip", {{.name = "../up.txt", .data = "x", .method = 0}});
  {
    ZipWriter w(dir / "tree.zip");
    w.add_dir("Data/");
    w.add_file("Data/b.txt", text, 8);
    // The link target is relative to the link's own folder, so it points at Data/b.txt.
    w.add_symlink("Data/link", "b.txt");
    w.finish("comment");
  }

  // The archives above are already written at this point, so a machine without 7z still gets a
  // usable corpus.
  if (!vl::test::have_tool("7z")) return;
  const fsys::path src = dir / "src";
  fsys::create_directories(src);
  vl::test::spit(src / "a.txt", text);
  for (const auto& method : {"Deflate64", "BZip2", "LZMA", "XZ", "PPMd"}) {
    const fsys::path out = dir / (std::string("7z_") + method + ".zip");
    vl::test::run_tool({"7z", "a", "-tzip", std::string("-mm=") + method, out.string(), "a.txt"}, src);
  }
  // The input folder sits inside the corpus folder, so it is removed lest a.txt be taken for a
  // seed.
  fsys::remove_all(src);
}

void write_records(const fsys::path& dir) {
  const std::vector<std::pair<std::string, std::string>> records = {
      {"object.json", R"({"text":"hé\u00e9\n","i64":-9007199254740993,"u64":18446744073709551615,"i32":-5,"u32":7,)"
                      R"("real":1.5e3,"flag":true,"maybe":null,"list":[{"name":"a","level":3},["b"]],)"
                      R"("inner":{"name":"n"},"any":{"x":[1,{"y":null}]},"color":"green"})"},
      {"array.json", R"(["t",1,2,3,4,0.25,false,"m",[],{"name":"i","level":null},[1],{"blue":null}])"},
      {"duplicate.json", R"({"text":"a","text":"b"})"},
      {"deep.json", "[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]"},
      {"trailing.json", "{\"flag\":true} x"},
      {"bom.json", "\xEF\xBB\xBF{}"},
      {"types.json", R"({"i32":1e2,"u32":-1,"flag":"yes","list":{}})"},
      {"space.json", " \t\r\n{ \"text\" : \"\\ud83d\\ude00\" }\n"},
  };
  for (const auto& [name, body] : records) vl::test::spit(dir / name, body);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  try {
    const fsys::path root = argv[1];
    // Both folders must exist before the writers open files in them; ones left by an earlier run
    // are accepted.
    fsys::create_directories(root / "zip_reader");
    fsys::create_directories(root / "json_record");
    write_archives(root / "zip_reader");
    write_records(root / "json_record");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
