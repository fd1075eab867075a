// Model loaders: the interface every model file reader implements, the callback interface
// through which a loader hands the model to its receiver, the records that travel through the
// callbacks, and the factory that picks a loader from the first bytes of a file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/core/maths/maths.h"
#include "engine/render/materials/mesh_create_info.h"

struct KeyReductionSettings;

// What a receiver returns for a record it made; null means nothing was made.
using LoaderHandle = void*;

// The elements of a record field: either owned by the record or lent by the loader, which
// keeps the memory alive for the duration of the callback.
template <class T>
class LoaderArray {
public:
    LoaderArray() = default;
    LoaderArray(std::vector<T> elements) : storage_(std::move(elements)) { point(); }
    LoaderArray(const LoaderArray& other) { *this = other; }
    LoaderArray& operator=(const LoaderArray& other)
    {
        if (this == &other) return *this;
        storage_ = other.storage_;
        if (other.owned_) point();
        else lend(other.first_, other.last_);
        return *this;
    }
    LoaderArray(LoaderArray&& other) noexcept { *this = std::move(other); }
    LoaderArray& operator=(LoaderArray&& other) noexcept
    {
        storage_ = std::move(other.storage_);
        owned_ = other.owned_;
        first_ = other.first_;
        last_ = other.last_;
        other.clear();
        return *this;
    }

    bool owned() const { return owned_; }
    T* first() const { return first_; }
    T* last() const { return last_; }
    std::size_t size() const { return std::size_t(last_ - first_); }
    bool empty() const { return first_ == last_; }
    T* begin() const { return first_; }
    T* end() const { return last_; }
    T& operator[](std::size_t i) const { return first_[i]; }

    // Views memory the loader keeps; nothing is copied.
    void lend(T* first, T* last)
    {
        storage_.clear();
        owned_ = false;
        first_ = first;
        last_ = last;
    }
    // Appends an element; a lent array becomes an owned copy first.
    void push_back(const T& value)
    {
        if (!owned_) storage_.assign(first_, last_);
        storage_.push_back(value);
        point();
    }
    void assign(std::vector<T> elements)
    {
        storage_ = std::move(elements);
        point();
    }
    void clear()
    {
        storage_.clear();
        owned_ = false;
        first_ = last_ = nullptr;
    }

private:
    void point()
    {
        owned_ = true;
        first_ = storage_.data();
        last_ = first_ + storage_.size();
    }

    std::vector<T> storage_;
    bool owned_ = false;
    T* first_ = nullptr;
    T* last_ = nullptr;
};

// One named value; receivers look properties up by exact, case-sensitive name.
struct LoaderProperty {
    enum Type : int32_t {
        kBool = 1,
        kInt = 2,
        kFloat = 3,
        kFloat2 = 4,
        kFloat3 = 5,
        kFloat4 = 6,
        kFloat3x4 = 7,
        kFloat4x4 = 8,
        kString = 9,
        kReference = 10,
    };
    static constexpr std::size_t kNameSize = 32;
    static constexpr std::size_t kValueSize = 300;

    int32_t type = kInt;
    char name[kNameSize] = {};            // at most 31 characters; longer names are cut
    alignas(8) uint8_t value[kValueSize] = {};

    // Type 2, empty name, value 0.
    LoaderProperty() = default;
    // A string (cut at 299 characters).
    LoaderProperty(std::string_view propertyName, std::string_view text);
    LoaderProperty(std::string_view propertyName, const char* text) : LoaderProperty(propertyName, std::string_view(text)) {}
    // Four floats (also colours r, g, b, a).
    LoaderProperty(std::string_view propertyName, const Ozra::float4& v);

    static LoaderProperty makeBool(std::string_view propertyName, bool v);
    static LoaderProperty makeInt(std::string_view propertyName, int32_t v);
    static LoaderProperty makeFloat(std::string_view propertyName, float v);
    static LoaderProperty makeFloat3(std::string_view propertyName, const Ozra::float3& v);
    static LoaderProperty makeReference(std::string_view propertyName, LoaderHandle handle);

    bool asBool() const { return value[0] != 0; }
    int32_t asInt() const { return get<int32_t>(); }
    float asFloat() const { return get<float>(); }
    // Float i of the value (i up to 15).
    float floatAt(std::size_t i) const
    {
        float v;
        std::memcpy(&v, value + 4 * i, sizeof v);
        return v;
    }
    const char* asString() const { return reinterpret_cast<const char*>(value); }
    LoaderHandle asReference() const { return get<LoaderHandle>(); }

private:
    void setName(std::string_view propertyName);
    template <class T>
    static LoaderProperty makeValue(int32_t type, std::string_view propertyName, const T& v)
    {
        static_assert(sizeof(T) <= kValueSize);
        LoaderProperty p;
        p.type = type;
        p.setName(propertyName);
        std::memcpy(p.value, &v, sizeof v);
        return p;
    }
    template <class T>
    T get() const
    {
        T v;
        std::memcpy(&v, value, sizeof v);
        return v;
    }
};

// The first property of that name in the list, or null.
const LoaderProperty* findProperty(const LoaderArray<LoaderProperty>& properties, std::string_view name);

// The common head of every node record.
struct LoaderNode {
    LoaderArray<LoaderProperty> properties;
    Ozra::float3 position = {0, 0, 0};
    float scale = 1;
    Ozra::quat rotation = {0, 0, 0, 1};
};

// A node that places a mesh.
struct LoaderObject : LoaderNode {
    LoaderHandle mesh = nullptr;
    LoaderArray<LoaderHandle> materials;
};

struct LoaderLight : LoaderNode {
    int32_t type = 0;  // 0 directional, 1 spot, 2 point
    Ozra::float3 lightPosition = {0, 0, 0};
    Ozra::float3 direction = {0, 0, -1};
    Ozra::float4 colour = {0, 0, 0, 0};  // rgb times intensity, then the intensity
    int32_t shadowMode = 0;
    float valueA = 1;
    float nearDistance = 0.1f;
    float farDistance = 0;
    bool global = false;
    float innerAngle = 0;
    float outerAngle = 0;
    float valueB = 1;
};

struct LoaderBone : LoaderNode {
    Ozra::float3x4 inverseBind = Ozra::float3x4::identity();
    Ozra::float3 boxMin = {0, 0, 0};
    Ozra::float3 boxMax = {0, 0, 0};
};

struct LoaderSkin {
    LoaderArray<LoaderProperty> properties;
    LoaderArray<LoaderHandle> objects;
    LoaderArray<LoaderHandle> bones;
};

struct LoaderTexture {
    LoaderArray<LoaderProperty> properties;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

struct LoaderMaterial {
    LoaderArray<LoaderProperty> settings;
    LoaderArray<LoaderProperty> parameters;
};

// The keys of one target in the current animation.
struct LoaderTrack {
    enum Kind : int32_t { kMaterial = 2, kLight = 5, kObject = 6, kBone = 7, kNode = 8, kCamera = 9 };

    LoaderArray<LoaderProperty> properties;
    int32_t kind = 0;
    LoaderHandle target = nullptr;
    LoaderHandle animation = nullptr;
    float frameRate = 0;
    LoaderArray<Ozra::float3> positions;
    LoaderArray<float> scales;
    LoaderArray<Ozra::quat> rotations;
    LoaderArray<uint16_t> scaleFrames;
    LoaderArray<uint16_t> rotationFrames;
    LoaderArray<uint16_t> positionFrames;
    LoaderArray<float> visibility;
    LoaderArray<Ozra::float3> colours;
    LoaderArray<Ozra::float4> materialKeys;
    LoaderArray<float> fieldOfView;
};

// One value per texture-coordinate set for one triangle list.
struct LoaderMeshPart {
    float values[4] = {0, 0, 0, 0};
};

struct LoaderMesh {
    LoaderArray<LoaderProperty> properties;
    MeshCreateInfo geometry;
    Ozra::AABB box = {{0, 0, 0}, {0, 0, 0}};
    bool boxValid = false;
    Ozra::float4 sphere = {0, 0, 0, 0};
    bool sphereValid = false;
    LoaderArray<LoaderHandle> materials;
    std::vector<LoaderMeshPart> parts;

    // Fills the box and the sphere when their valid flags are clear.
    void updateBounds();
    // Fills the caller's tangent stream: the tangent's x carries the bitangent's sign
    // (0.01..0.99 positive side, -0.99..-0.01 negative side). Needs positions, texture
    // coordinates 0, index lists and the tangent stream; false when one is missing.
    static bool computeTangents(MeshCreateInfo& geometry);
};

namespace Loader {

// A model file reader; serves one file and one load.
class ILoader {
public:
    // Receives the model, one record at a time; records and their arrays are valid only
    // during the call.
    class IOnLoad {
    public:
        virtual ~IOnLoad() = default;
        virtual void onSceneInfo(const LoaderArray<LoaderProperty>& properties) {}
        virtual LoaderHandle onTexture(const LoaderTexture& texture) = 0;
        virtual LoaderHandle onMaterial(const LoaderMaterial& material) = 0;
        virtual LoaderHandle onMesh(const LoaderMesh& mesh) = 0;
        virtual void onTrack(const LoaderTrack& track) = 0;
        virtual LoaderHandle onAnimation(const LoaderArray<LoaderProperty>& properties) = 0;
        virtual void onSkin(const LoaderSkin& skin) = 0;
        virtual LoaderHandle onLight(const LoaderLight& light) = 0;
        virtual LoaderHandle onObject(const LoaderObject& object) = 0;
        virtual LoaderHandle onBone(const LoaderBone& bone) = 0;
        virtual LoaderHandle onNode(const LoaderNode& node) = 0;
        virtual LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>& properties) = 0;
        virtual LoaderHandle onLayer(const LoaderArray<LoaderProperty>& properties) = 0;
        // A diagnostic text of at most 399 characters.
        virtual void onMessage(const char* text) {}
    };

    virtual ~ILoader() = default;
    // Reads the whole file and calls the callbacks in the file's order; true on success.
    virtual bool load(IOnLoad* callbacks) = 0;
};

// Formats a message (cut at 399 characters) and hands it to the receiver's onMessage.
void sendMessage(ILoader::IOnLoad* callbacks, const char* format, ...) __attribute__((format(printf, 2, 3)));
void sendMessageV(ILoader::IOnLoad* callbacks, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Picks a loader by the first 256 bytes of the file: "CooC" (compressed XDN), the XDN magic,
// the 3DN header text, or "<COLLADA". Null when none matches or no loader of that kind can be
// made. The caller owns the loader; the file stays the caller's and must outlive the loader.
ILoader* createLoader(Ozra::IFile* file, bool deliverTextures, KeyReductionSettings* reduction);

}  // namespace Loader
