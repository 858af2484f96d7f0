// FAT disk images for tests, made and read by Debian's dosfstools and mtools
// (mkfs.fat, mcopy, mdel, mtype, fsck.fat): independent of the code under
// test.  Names on an image are 8.3 upper case, so mtools writes no long
// names.
#pragma once
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace fatdisk {

inline int run(const std::string& command) {
  std::string c = "{ MTOOLS_SKIP_CHECK=1 " + command + "; } >/dev/null 2>&1";
  return system(c.c_str());
}

inline bool tools_present() {
  return run("command -v mkfs.fat && command -v mcopy && command -v mtype && command -v fsck.fat") == 0;
}

// A new image of kib KiB: options as mkfs.fat takes them ("-F 16 -S 512 -s 1").
inline bool make_image(const std::string& image, unsigned kib, const std::string& options = "-F 16 -S 512 -s 1") {
  remove(image.c_str());
  return run("mkfs.fat " + options + " -C '" + image + "' " + std::to_string(kib)) == 0;
}

inline bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Copies a host file onto the image as ::/name (e.g. "DB/SALES.DB").
inline bool copy_in(const std::string& image, const std::string& host, const std::string& name) {
  return run("mcopy -o -i '" + image + "' '" + host + "' '::/" + name + "'") == 0;
}
inline bool make_dir(const std::string& image, const std::string& name) {
  return run("mmd -i '" + image + "' '::/" + name + "'") == 0;
}
inline bool remove_file(const std::string& image, const std::string& name) {
  return run("mdel -i '" + image + "' '::/" + name + "'") == 0;
}

// The bytes of ::/name as mtype shows them.
inline std::vector<uint8_t> type_out(const std::string& image, const std::string& name) {
  std::string c = "MTOOLS_SKIP_CHECK=1 mtype -i '" + image + "' '::/" + name + "' 2>/dev/null";
  std::vector<uint8_t> out;
  FILE* p = popen(c.c_str(), "r");
  if (!p) return out;
  int ch;
  while ((ch = fgetc(p)) != EOF) out.push_back(static_cast<uint8_t>(ch));
  pclose(p);
  return out;
}

// True when fsck.fat finds nothing to mend.
inline bool image_clean(const std::string& image) { return run("fsck.fat -n '" + image + "'") == 0; }

// Puts `bytes` onto the image as ::/name in pieces scattered between other
// files: pieces of `piece` bytes and fillers of `filler` bytes are copied in
// turn, the pieces are deleted and the file is copied in whole, so that it
// takes their holes.  All in three mtools runs.
inline bool copy_in_fragmented(const std::string& image, const std::string& scratch_dir, const std::string& name,
                               const std::vector<uint8_t>& bytes, size_t piece, size_t filler) {
  std::string dirpart = name.find('/') == std::string::npos ? "" : name.substr(0, name.rfind('/') + 1);
  std::string copies, holes;
  size_t done = 0;
  for (int i = 0; done < bytes.size(); ++i) {
    std::string hole = "H" + std::to_string(i) + ".TMP";
    std::string keep = "K" + std::to_string(i) + ".TMP";
    size_t n = bytes.size() - done < piece ? bytes.size() - done : piece;
    if (!write_host_file(scratch_dir + "/" + hole, std::vector<uint8_t>(n, 0xA5)) ||
        !write_host_file(scratch_dir + "/" + keep, std::vector<uint8_t>(filler, static_cast<uint8_t>(i))))
      return false;
    copies += " '" + scratch_dir + "/" + hole + "' '" + scratch_dir + "/" + keep + "'";
    holes += " '::/" + dirpart + hole + "'";
    done += n;
  }
  if (run("mcopy -o -i '" + image + "'" + copies + " '::/" + dirpart + "'") != 0) return false;
  if (run("mdel -i '" + image + "'" + holes) != 0) return false;
  std::string path = scratch_dir + "/WHOLE.BIN";
  return write_host_file(path, bytes) && copy_in(image, path, name);
}

}  // namespace fatdisk
