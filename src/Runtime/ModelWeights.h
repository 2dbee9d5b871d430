#pragma once

#include <mlx/array.h>

#include <QString>

#include <map>
#include <string>
#include <unordered_map>

// The tensors of a model folder's safetensors files, read through "model.safetensors.index.json"
// when the folder has one. Each tensor is taken once, checked against the shape and type the
// model expects; every failure is a ModelLoadError naming the file at fault. A tensor taken is
// let go here, so that a converted copy does not live beside its original.
class ModelWeights {
public:
    // The text model's tensors, or the vision tower's: a model that answers text alone never
    // reads the tower.
    enum class Part { text, vision };
    static ModelWeights load(const QString& directory, Part part);

    // The tensor with that name, shape and type; throws when it is missing or differs.
    mlx::core::array take(const std::string& name, const mlx::core::Shape& shape, mlx::core::Dtype dtype);
    // The same, for a tensor whose type may be any floating-point one; given as float32, or kept
    // in bfloat16 when the file has it so and `keepBfloat16` (half the memory).
    mlx::core::array takeFloat(const std::string& name, const mlx::core::Shape& shape, bool keepBfloat16 = false);
    bool contains(const std::string& name) const { return m_tensors.count(name) > 0; }

private:
    struct Entry {
        mlx::core::array tensor;
        QString file;
    };
    Entry& entry(const std::string& name);

    std::unordered_map<std::string, Entry> m_tensors;
    QString m_listingFile;
};
