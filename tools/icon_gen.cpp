// Draws the application icon at build time and writes the icon files the bundle lists:
//   32x32.png, 128x128.png, 128x128@2x.png (256), icon.png (512), icon.ico, icon.icns,
// the 48x48.png and 64x64.png that the installed icon theme adds to those, and
// default_icon.cpp: the 32 x 32 RGBA pixels of the default window icon and the PNGs of the
// window's icon list (16 to 256 pixels).
//
// The drawing is deterministic: a violet disc, lighter at the top and darker at the bottom,
// on transparent corners, with a white crystal in the middle (a tall point rising from a broad
// base, a smaller point at its right, the base narrowing to a point at the bottom). Each size is
// rendered on its own (small sizes are not scaled-down large ones), converted to straight
// alpha once, and every file is written from those same straight pixels, so the PNG in the
// .ico, the 32 x 32 PNG and the window icon's RGBA bytes are the same pixels.
//
// usage: icon_gen <output folder>
#include <cairo.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Image {
  int size = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

Image render(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size, size);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);

  // The disc.
  cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0.03, 0, 0.97);
  cairo_pattern_add_color_stop_rgb(grad, 0.0, 0xB1 / 255.0, 0x8C / 255.0, 0xFF / 255.0);
  cairo_pattern_add_color_stop_rgb(grad, 0.55, 0x7C / 255.0, 0x4D / 255.0, 0xE8 / 255.0);
  cairo_pattern_add_color_stop_rgb(grad, 1.0, 0x3F / 255.0, 0x17 / 255.0, 0x8F / 255.0);
  cairo_arc(cr, 0.5, 0.5, 0.47, 0, 2 * 3.14159265358979323846);
  cairo_set_source(cr, grad);
  cairo_fill(cr);
  cairo_pattern_destroy(grad);

  // The crystal.
  cairo_move_to(cr, 0.455, 0.165);  // the tall point
  cairo_line_to(cr, 0.565, 0.470);
  cairo_line_to(cr, 0.655, 0.315);  // the smaller point at its right
  cairo_line_to(cr, 0.725, 0.555);  // right end of the base
  cairo_line_to(cr, 0.485, 0.845);  // the base narrowing to a point
  cairo_line_to(cr, 0.265, 0.555);  // left end of the base
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);

  cairo_surface_flush(surface);
  Image img;
  img.size = size;
  img.rgba.resize(static_cast<std::size_t>(size) * size * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < size; ++x) {
      std::uint32_t p = row[x];  // premultiplied ARGB in native byte order
      unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      auto* out = &img.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      out[0] = static_cast<std::uint8_t>((r * 255 + a / 2) / a);
      out[1] = static_cast<std::uint8_t>((g * 255 + a / 2) / a);
      out[2] = static_cast<std::uint8_t>((b * 255 + a / 2) / a);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return img;
}

void put_be32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

void put_le16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put_le32(std::string& out, std::uint32_t v) {
  put_le16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put_le16(out, static_cast<std::uint16_t>(v >> 16));
}

void png_chunk(std::string& out, const char type[4], const std::string& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  put_be32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An RGBA PNG of straight pixels: filter 0 on every row, zlib level 9. Fixed choices keep the
// output byte-for-byte the same from build to build.
std::string encode_png(const Image& img) {
  std::string raw;
  raw.reserve(img.rgba.size() + img.size);
  for (int y = 0; y < img.size; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&img.rgba[static_cast<std::size_t>(y) * img.size * 4]),
               static_cast<std::size_t>(img.size) * 4);
  }
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::string z(zlen, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9) != Z_OK) {
    throw std::runtime_error("zlib compress failed");
  }
  z.resize(zlen);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, static_cast<std::uint32_t>(img.size));
  put_be32(ihdr, static_cast<std::uint32_t>(img.size));
  ihdr += static_cast<char>(8);  // bit depth
  ihdr += static_cast<char>(6);  // RGBA
  ihdr += '\0';                  // deflate
  ihdr += '\0';                  // adaptive filtering
  ihdr += '\0';                  // no interlace
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", "");
  return out;
}

// ICO with PNG images, in the given order.
std::string encode_ico(const std::vector<std::pair<int, std::string>>& pngs) {
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, static_cast<std::uint16_t>(pngs.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
  for (const auto& [size, png] : pngs) {
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += '\0';  // no palette
    out += '\0';
    put_le16(out, 1);   // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, static_cast<std::uint32_t>(png.size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(png.size());
  }
  for (const auto& [size, png] : pngs) out += png;
  return out;
}

std::string encode_icns(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string body;
  for (const auto& [type, png] : entries) {
    body += type;
    put_be32(body, static_cast<std::uint32_t>(8 + png.size()));
    body += png;
  }
  std::string out = "icns";
  put_be32(out, static_cast<std::uint32_t>(8 + body.size()));
  return out + body;
}

void put_bytes(std::ostringstream& s, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) s << "\n   ";
    s << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
}

// The sizes of the window's icon list: the panel or task switcher picks the one nearest to what
// it draws (a HiDPI panel a larger one) instead of scaling up the 32 px image.
constexpr int kWindowIconSizes[] = {16, 32, 48, 64, 128, 256};

std::string default_icon_source(const Image& img, const std::map<int, std::string>& pngs) {
  std::ostringstream s;
  s << "// Generated by app/tools/icon_gen from the application icon's drawing; do not edit.\n"
    << "#include \"app/config.h\"\n\n"
    << "namespace vl::app {\n\n"
    << "namespace {\n"
    << "constexpr std::uint8_t kDefaultIcon[" << img.rgba.size() << "] = {";
  for (std::size_t i = 0; i < img.rgba.size(); ++i) {
    if (i % 24 == 0) s << "\n   ";
    s << ' ' << static_cast<unsigned>(img.rgba[i]) << ',';
  }
  s << "\n};\n";
  for (int size : kWindowIconSizes) {
    const std::string& png = pngs.at(size);
    s << "constexpr std::uint8_t kWindowIcon" << size << "[" << png.size() << "] = {";
    put_bytes(s, png);
    s << "\n};\n";
  }
  s << "constexpr IconPng kWindowIcons[] = {";
  for (int size : kWindowIconSizes) s << "\n    {" << size << ", kWindowIcon" << size << "},";
  s << "\n};\n"
    << "}  // namespace\n\n"
    << "std::span<const std::uint8_t, kDefaultIconSize * kDefaultIconSize * 4> default_window_icon_rgba() {\n"
    << "  return std::span<const std::uint8_t, kDefaultIconSize * kDefaultIconSize * 4>(kDefaultIcon);\n"
    << "}\n\n"
    << "std::span<const IconPng> window_icon_pngs() { return kWindowIcons; }\n\n"
    << "}  // namespace vl::app\n";
  return s.str();
}

// Writes only when the content differs, so the build does not redo what depends on it.
void write_if_changed(const std::filesystem::path& path, const std::string& data) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (old == data) return;
    }
  }
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  try {
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    std::map<int, Image> images;
    std::map<int, std::string> pngs;
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
      images[size] = render(size);
      pngs[size] = encode_png(images[size]);
    }
    write_if_changed(out / "32x32.png", pngs[32]);
    write_if_changed(out / "48x48.png", pngs[48]);
    write_if_changed(out / "64x64.png", pngs[64]);
    write_if_changed(out / "128x128.png", pngs[128]);
    write_if_changed(out / "128x128@2x.png", pngs[256]);
    write_if_changed(out / "icon.png", pngs[512]);
    std::vector<std::pair<int, std::string>> ico;
    for (int size : {32, 16, 24, 48, 64, 256}) ico.emplace_back(size, pngs[size]);
    write_if_changed(out / "icon.ico", encode_ico(ico));
    write_if_changed(out / "icon.icns", encode_icns({{"icp4", pngs[16]},
                                                     {"icp5", pngs[32]},
                                                     {"icp6", pngs[64]},
                                                     {"ic07", pngs[128]},
                                                     {"ic08", pngs[256]},
                                                     {"ic09", pngs[512]},
                                                     {"ic11", pngs[32]},
                                                     {"ic12", pngs[64]},
                                                     {"ic13", pngs[256]},
                                                     {"ic14", pngs[512]}}));
    write_if_changed(out / "default_icon.cpp", default_icon_source(images[32], pngs));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "icon_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
