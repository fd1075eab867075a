// The loader of COLLADA documents: materials, triangle meshes and the visual scene's nodes
// with their geometry instances.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/loader/loader.h"

namespace rapidxml {
template <class Ch>
class xml_node;
template <class Ch>
class xml_document;
}  // namespace rapidxml

namespace Loader {

class LoaderDAE : public ILoader {
public:
    using Element = rapidxml::xml_node<char>;

    // Reads the whole file and parses it; a document that cannot be read or parsed leaves
    // the loader failed with the reason in error().
    explicit LoaderDAE(Ozra::IFile* file);
    ~LoaderDAE() override;

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // False when the document has no visual scene to walk; the reason goes to onMessage.
    bool load(IOnLoad* callbacks) override;

private:
    struct Source;
    struct Input;
    struct Geometry {
        LoaderHandle mesh = nullptr;
        std::map<std::string, int32_t> symbols;
        int32_t listCount = 0;
        bool converted = false;
    };
    struct Frame;

    LoaderHandle walkNode(const Element* top, LoaderHandle parent);
    LoaderHandle instanceGeometry(const Element* instance, LoaderHandle parent, const std::string& path);
    Geometry* convert(const Element* geometry);
    // A string property, cut to 299 characters with a message.
    LoaderProperty text(const char* name, const std::string& value);

    Ozra::IFile* file_;
    std::vector<char> text_;
    std::unique_ptr<rapidxml::xml_document<char>> document_;
    const Element* root_ = nullptr;
    std::string error_;
    std::string name_;

    IOnLoad* callbacks_ = nullptr;
    Ozra::float3x4 unit_ = Ozra::float3x4::identity();
    Ozra::float3x4 inverseUnit_ = Ozra::float3x4::identity();
    std::map<const Element*, Geometry> geometries_;
    std::map<std::string, LoaderHandle> materials_;
    LoaderHandle defaultMaterial_ = nullptr;
    std::size_t nodesMade_ = 0;
};

}  // namespace Loader
