// A loader receiver that writes everything delivered to it as a canonical text trace, for
// golden-trace comparisons of loaders.
#pragma once

#include <map>
#include <set>
#include <string>

#include "engine/loader/loader.h"

namespace ozra_test {

// Records every callback as indented text lines. Handles are numbered "#1", "#2", ... in the
// order they are made; floats are printed with six significant digits and tiny values as 0,
// so traces can be compared with compareTraces.
class RecordingOnLoad : public Loader::ILoader::IOnLoad {
public:
    // Names of callbacks ("onTexture", "onMesh", ...) that answer null instead of a handle.
    std::set<std::string> nullFor;

    const std::string& trace() const { return trace_; }
    // The messages alone, in order.
    const std::vector<std::string>& messages() const { return messages_; }
    // The number of callbacks of a name that were made.
    int count(const std::string& callback) const;

    void onSceneInfo(const LoaderArray<LoaderProperty>& properties) override;
    LoaderHandle onTexture(const LoaderTexture& texture) override;
    LoaderHandle onMaterial(const LoaderMaterial& material) override;
    LoaderHandle onMesh(const LoaderMesh& mesh) override;
    void onTrack(const LoaderTrack& track) override;
    LoaderHandle onAnimation(const LoaderArray<LoaderProperty>& properties) override;
    void onSkin(const LoaderSkin& skin) override;
    LoaderHandle onLight(const LoaderLight& light) override;
    LoaderHandle onObject(const LoaderObject& object) override;
    LoaderHandle onBone(const LoaderBone& bone) override;
    LoaderHandle onNode(const LoaderNode& node) override;
    LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>& properties) override;
    LoaderHandle onLayer(const LoaderArray<LoaderProperty>& properties) override;
    void onMessage(const char* text) override;

private:
    LoaderHandle begin(const char* callback, bool makesHandle);
    std::string handleText(LoaderHandle h) const;
    void line(int indent, const std::string& text);
    void properties(int indent, const char* title, const LoaderArray<LoaderProperty>& list);
    void nodeHead(const LoaderNode& node);

    std::string trace_;
    std::vector<std::string> messages_;
    std::map<std::string, int> counts_;
    std::map<LoaderHandle, int> ids_;
    uintptr_t next_ = 1;
};

// Canonical text of a float: "0" below 1e-5 in size, else six significant digits.
std::string traceFloat(float v);

// Compares two traces line by line and token by token; numeric tokens may differ by
// tolerance times the larger of 1 and their size. On a difference, why names the first one.
bool compareTraces(const std::string& expected, const std::string& actual, double tolerance, std::string* why);

}  // namespace ozra_test
