"""Writes the golden files of the image classifier's tests (development only).

  images SKIMAGE_DATA   small copies of two scikit-image sample photographs (both CC0, see
                        tests/Runtime/data/README.md): the classifier's test pictures and the
                        256 × 256 golden input
  golden WEIGHTS        the logits that a plain numpy EfficientNet-Lite0 (batch norm applied as
                        such, TensorFlow "same" padding, ReLU6) gives for the golden input, after
                        the app's preprocessing (centre crop of 87.5 %, here exactly 224 × 224,
                        then (pixel − 127) / 128): classifier-golden.json
  checkpoint            a tiny checkpoint in the classifier's PyTorch layout and the values its
                        conversion must give (tiny-checkpoint.pth, tiny-checkpoint.json)

Run through scripts/regenerate-classifier-golden, which sets up the tools.
"""
import collections
import io
import json
import pickle
import struct
import sys
import types
from pathlib import Path

import numpy as np
from PIL import Image

DATA = Path(__file__).resolve().parent.parent / "tests" / "Runtime" / "data"

# (repeats, kernel, stride, expansion, output channels) of the seven stages.
STAGES = [(1, 3, 1, 1, 16), (2, 3, 2, 6, 24), (2, 5, 2, 6, 40), (3, 3, 2, 6, 80), (3, 5, 1, 6, 112),
          (4, 5, 2, 6, 192), (1, 3, 1, 6, 320)]
EPSILON = 1e-3


def load_safetensors(path):
    raw = Path(path).read_bytes()
    (length,) = struct.unpack("<Q", raw[:8])
    header = json.loads(raw[8:8 + length])
    base = 8 + length
    tensors = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        tensors[name] = np.frombuffer(raw[base + begin:base + end], dtype="<f4").reshape(info["shape"]).astype(np.float64)
    return tensors


def same_padding(size, kernel, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return out, total // 2, total - total // 2


def conv(x, weight, stride, depthwise=False):
    """x: [H, W, C]; weight: [O, I, K, K] (I = 1 when depthwise)."""
    h, w, _ = x.shape
    k = weight.shape[2]
    oh, top, bottom = same_padding(h, k, stride)
    ow, left, right = same_padding(w, k, stride)
    padded = np.pad(x, ((top, bottom), (left, right), (0, 0)))
    out = np.zeros((oh, ow, weight.shape[0]))
    for i in range(k):
        for j in range(k):
            window = padded[i:i + stride * oh:stride, j:j + stride * ow:stride, :]
            if depthwise:
                out += window * weight[:, 0, i, j]
            else:
                out += window @ weight[:, :, i, j].T
    return out


def batch_norm(x, t, prefix):
    return (x - t[prefix + ".running_mean"]) / np.sqrt(t[prefix + ".running_var"] + EPSILON) * t[prefix + ".weight"] + t[prefix + ".bias"]


def relu6(x):
    return np.clip(x, 0, 6)


def logits(t, x):
    x = relu6(batch_norm(conv(x, t["_conv_stem.weight"], 2), t, "_bn0"))
    block = 0
    for repeats, kernel, stride, expansion, channels in STAGES:
        for r in range(repeats):
            p = f"_blocks.{block}."
            inputs = x
            if expansion != 1:
                x = relu6(batch_norm(conv(x, t[p + "_expand_conv.weight"], 1), t, p + "_bn0"))
            assert t[p + "_depthwise_conv.weight"].shape[2] == kernel
            x = relu6(batch_norm(conv(x, t[p + "_depthwise_conv.weight"], stride if r == 0 else 1, True), t, p + "_bn1"))
            x = batch_norm(conv(x, t[p + "_project_conv.weight"], 1), t, p + "_bn2")
            if (stride if r == 0 else 1) == 1 and inputs.shape == x.shape:
                x = x + inputs
            block += 1
    x = relu6(batch_norm(conv(x, t["_conv_head.weight"], 1), t, "_bn1"))
    pooled = x.mean(axis=(0, 1))
    return t["_fc.weight"] @ pooled + t["_fc.bias"]


def preprocessed(path):
    pixels = np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)
    h, w, _ = pixels.shape
    side = int(min(h, w) * 224 / 256)
    assert side == 224, "the golden input must need no resampling"
    top, left = (h - side + 1) // 2, (w - side + 1) // 2
    return (pixels[top:top + side, left:left + side] - 127.0) / 128.0


def write_golden(weights):
    t = load_safetensors(weights)
    values = logits(t, preprocessed(DATA / "classifier-golden.png"))
    top5 = [int(i) for i in np.argsort(-values)[:5]]
    golden = {"image": "classifier-golden.png", "top5": top5, "logits": [round(float(v), 5) for v in values]}
    (DATA / "classifier-golden.json").write_text(json.dumps(golden) + "\n")
    print("top-5", top5, values[top5])


def write_images(skimage_data):
    skimage_data = Path(skimage_data)
    # Without the source's colour profile: the pictures are plain sRGB.
    cat = Image.open(skimage_data / "chelsea.png").convert("RGB")
    cat.info.pop("icc_profile", None)
    scaled = cat.resize((round(cat.width * 256 / cat.height), 256), Image.LANCZOS)
    left = (scaled.width - 256) // 2
    scaled.crop((left, 0, left + 256, 256)).save(DATA / "classifier-golden.png", optimize=True, icc_profile=None)
    for name, out in (("chelsea.png", "cat.jpg"), ("coffee.png", "coffee.jpg")):
        image = Image.open(skimage_data / name).convert("RGB")
        image.info.pop("icc_profile", None)
        image.thumbnail((240, 240), Image.LANCZOS)
        image.save(DATA / out, quality=90, icc_profile=None)


STORAGE_TYPES = {name: type(name, (), {}) for name in ("FloatStorage", "LongStorage")}


class FakeTensor:
    def __init__(self, key, offset, shape, strides):
        self.args = (key, offset, shape, strides)


def rebuild_stand_in(*args):
    raise RuntimeError("only pickled, never called")


class CheckpointPickler(pickle._Pickler):
    """Writes the names torch's loader expects (torch.FloatStorage, torch._utils._rebuild_tensor_v2)
    for stand-ins, and storages as persistent ids, as torch's legacy writer does."""

    def __init__(self, stream, storages):
        super().__init__(stream, protocol=2)
        self.storages = storages

    def reducer_override(self, obj):
        if isinstance(obj, FakeTensor):
            key, offset, shape, strides = obj.args
            return rebuild_stand_in, (("storage", key), offset, shape, strides, False, collections.OrderedDict())
        return NotImplemented

    def persistent_id(self, obj):
        if isinstance(obj, tuple) and len(obj) == 2 and obj[0] == "storage":
            type_name, values = self.storages[obj[1]]
            return ("storage", STORAGE_TYPES[type_name], obj[1], "cpu", len(values), None)
        return None

    def save_global(self, obj, name=None):
        if obj in STORAGE_TYPES.values():
            self.write(pickle.GLOBAL + b"torch\n" + obj.__name__.encode() + b"\n")
        elif obj is rebuild_stand_in:
            self.write(pickle.GLOBAL + b"torch._utils\n_rebuild_tensor_v2\n")
        else:
            return super().save_global(obj, name)
        self.memoize(obj)

    # The base class dispatches classes and functions to its own save_global.
    dispatch = pickle._Pickler.dispatch.copy()
    dispatch[type] = save_global
    dispatch[types.FunctionType] = save_global


def write_checkpoint():
    """Two float storages (one shared by two tensors, one read through transposing strides) and a
    step counter, as the real checkpoint lays them out."""
    storages = {"11": ("FloatStorage", [float(i) for i in range(12)]),
                "22": ("FloatStorage", [0.5, -1.5, 2.25]),
                "33": ("LongStorage", [7])}
    state = collections.OrderedDict()
    # [2, 3, 1, 2] stored input-major like the converted TensorFlow weights: strides (1, 2, 6, 6).
    state["conv.weight"] = FakeTensor("11", 0, (2, 3, 1, 2), (1, 2, 12, 6))
    state["bn.weight"] = FakeTensor("22", 0, (3,), (1,))
    state["bn.bias"] = FakeTensor("22", 1, (2,), (1,))
    state["bn.num_batches_tracked"] = FakeTensor("33", 0, (), ())
    stream = io.BytesIO()
    for value in (0x1950A86A20F9469CFC6C, 1001, {"protocol_version": 1001, "little_endian": True,
                                                  "type_sizes": {"short": 2, "int": 4, "long": 4}}):
        pickle.dump(value, stream, protocol=2)
    CheckpointPickler(stream, storages).dump(state)
    pickle.dump(list(storages), stream, protocol=2)
    for type_name, values in storages.values():
        stream.write(struct.pack("<q", len(values)))
        stream.write(struct.pack(f"<{len(values)}{'f' if type_name == 'FloatStorage' else 'q'}", *values))
    (DATA / "tiny-checkpoint.pth").write_bytes(stream.getvalue())
    conv_weight = np.arange(12, dtype=np.float64)
    conv_weight = np.lib.stride_tricks.as_strided(conv_weight, (2, 3, 1, 2), (8, 16, 96, 48))
    expected = {"conv.weight": {"shape": [2, 3, 1, 2], "values": conv_weight.ravel().tolist()},
                "bn.weight": {"shape": [3], "values": [0.5, -1.5, 2.25]},
                "bn.bias": {"shape": [2], "values": [-1.5, 2.25]}}
    (DATA / "tiny-checkpoint.json").write_text(json.dumps(expected, indent=1) + "\n")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "images":
        write_images(sys.argv[2])
    elif command == "golden":
        write_golden(sys.argv[2])
    elif command == "checkpoint":
        write_checkpoint()
    else:
        sys.exit(__doc__)
