// Text styles and the font folders and images of a language: a style names a
// font folder and gives the line height, width factor, letter spacing and colour;
// styles come from ".style" Lua files, fonts and images from the language folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/render/2d/font.h"
#include "engine/render/2d/image.h"

class LocalisationManager;

// A named way of drawing text.
class TextStyle {
public:
    explicit TextStyle(const LocalisationManager* owner = nullptr) : owner(owner) {}

    // Runs a ".style" file in a fresh Lua state and takes its global table STYLE: size_y
    // only when it is a number (or number text), the other numbers as numbers (0 when
    // missing or not numbers), font_name when set. A file that fails to run is reported
    // and, like one without STYLE, leaves every value as it was.
    void loadFile(const std::string& path);

    const LocalisationManager* owner;
    std::string font_name = "font";
    float size_y = 0.3f;                 // line height in menu units
    float size_x = 1.0f;                 // horizontal stretch on top of the vertical scale
    float between_letter_space = 0.02f;  // after every glyph, image and space, menu units
    float color_r = 0.0f, color_g = 0.5f, color_b = 1.0f;
};

// The file's name up to its last "." (the whole name when it has none).
std::string nameUpToLastDot(const std::string& fileName);

// A folder's entries as listDirectory gives them, the disk's part and the archives'
// part each sorted by name byte-wise, so that later entries of the same name win the
// same way on every file system. "." and ".." are left out.
std::vector<Ozra::DirEntry> listDirectorySorted(const std::string& folder);

// Images by name, released with the map.
class ImageMap {
public:
    ImageMap() = default;
    ~ImageMap();
    ImageMap(const ImageMap&) = delete;
    ImageMap& operator=(const ImageMap&) = delete;

    // Loads path (flags 12) into the entry name, replacing one of the same name. An image
    // that does not load stays as an empty entry.
    void load(const std::string& name, const std::string& path);
    // The image of that name (empty or not), or null.
    const Image* find(const std::string& name) const;
    size_t size() const { return images_.size(); }
    // Every entry by name, in name order.
    const std::map<std::string, Image>& entries() const { return images_; }

private:
    std::map<std::string, Image> images_;
};

// A language's font folder: its font ("font.png" and "font.data") and every other
// file of it as an image.
class FontFolder {
public:
    explicit FontFolder(std::string path) : path(std::move(path)) {}
    void load();
    const Image* findImage(const std::string& name) const { return images.find(name); }

    std::string path;
    Font font;
    ImageMap images;
};

// What a language folder gives: its font folders and its images.
struct LanguageResources {
    std::string name;
    std::map<std::string, std::unique_ptr<FontFolder>> fontFolders;
    ImageMap images;
};
