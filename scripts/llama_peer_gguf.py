"""Development only: writes a model folder of ours (mlx layout, 6-bit weights) as a GGUF file of
llama.cpp's `qwen35` architecture in float16, for bench_TextModel's llama.cpp comparison; the
build script then quantises it to Q6_K with llama-quantize.

Usage: python llama_peer_gguf.py MODEL_FOLDER OUT.gguf   (gguf-py of the llama.cpp source on
PYTHONPATH, numpy installed). Reads the safetensors files itself, so it needs no torch.

Tensors are written one at a time, so memory stays near one tensor's size.
"""

import json
import struct
import sys
from pathlib import Path

import numpy as np

import gguf

GROUP = 64
BITS = 6


def read_safetensors(path):
    """name -> (dtype, shape, offset of the data in the file)."""
    with open(path, "rb") as f:
        size = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(size))
    header.pop("__metadata__", None)
    start = 8 + size
    return {name: (entry["dtype"], entry["shape"], start + entry["data_offsets"][0], entry["data_offsets"][1] - entry["data_offsets"][0])
            for name, entry in header.items()}


class Weights:
    def __init__(self, folder):
        self.entries = {}
        for path in sorted(Path(folder).glob("*.safetensors")):
            for name, entry in read_safetensors(path).items():
                self.entries[name] = (path, *entry)

    def __contains__(self, name):
        return name in self.entries

    def array(self, name):
        path, dtype, shape, offset, length = self.entries[name]
        raw = np.fromfile(path, dtype=np.uint8, count=length, offset=offset)
        if dtype == "BF16":
            return (raw.view(np.uint16).astype(np.uint32) << 16).view(np.float32).reshape(shape)
        types = {"F32": np.float32, "F16": np.float16, "U32": np.uint32}
        return raw.view(types[dtype]).reshape(shape).astype(np.float32 if dtype != "U32" else np.uint32)

    def shape(self, name):
        return tuple(self.entries[name][2])

    def dequantized(self, prefix):
        """The 6-bit weight `prefix` as float16 [out, in]: four codes in three bytes, scale · code
        + bias. A few thousand rows at a time, to keep memory small."""
        packed = self.array(prefix + ".weight").view(np.uint8)
        scales = self.array(prefix + ".scales")
        biases = self.array(prefix + ".biases")
        rows = packed.shape[0]
        out = np.empty((rows, packed.shape[1] * 8 // BITS), dtype=np.float16)
        for begin in range(0, rows, 4096):
            end = min(rows, begin + 4096)
            triples = packed[begin:end].reshape(end - begin, -1, 3).astype(np.uint32)
            word = triples[..., 0] | triples[..., 1] << 8 | triples[..., 2] << 16
            codes = np.stack([(word >> (BITS * i)) & 63 for i in range(4)], axis=-1).reshape(end - begin, -1).astype(np.float32)
            out[begin:end] = codes * np.repeat(scales[begin:end], GROUP, axis=1) + np.repeat(biases[begin:end], GROUP, axis=1)
        return out

    def dequantized_shape(self, prefix):
        rows, words = self.shape(prefix + ".weight")
        return rows, words * 32 // BITS


def tensors(weights, text):
    """(gguf name, shape, producer of the array) in file order: 6-bit matrices as float16, the
    rest as float32."""
    root = "language_model.model."

    def matrix(prefix):
        return weights.dequantized_shape(prefix), lambda: weights.dequantized(prefix)

    def vector(name, change=lambda a: a):
        shape = tuple(d for d in weights.shape(name) if d != 1) if name.endswith("conv1d.weight") else weights.shape(name)
        return shape, lambda: change(weights.array(name)).reshape(shape).astype(np.float32)

    out = [("token_embd.weight", *matrix(root + "embed_tokens")), ("output_norm.weight", *vector(root + "norm.weight"))]
    interval = text.get("full_attention_interval", 4)
    for i in range(text["num_hidden_layers"]):
        src = f"{root}layers.{i}."
        dst = f"blk.{i}."
        quantized = {"mlp.gate_proj": "ffn_gate", "mlp.up_proj": "ffn_up", "mlp.down_proj": "ffn_down"}
        plain = {"input_layernorm.weight": "attn_norm.weight", "post_attention_layernorm.weight": "post_attention_norm.weight"}
        if (i + 1) % interval == 0:
            quantized.update({"self_attn.q_proj": "attn_q", "self_attn.k_proj": "attn_k", "self_attn.v_proj": "attn_v",
                              "self_attn.o_proj": "attn_output"})
            plain.update({"self_attn.q_norm.weight": "attn_q_norm.weight", "self_attn.k_norm.weight": "attn_k_norm.weight"})
        else:
            quantized.update({"linear_attn.in_proj_qkv": "attn_qkv", "linear_attn.in_proj_z": "attn_gate",
                              "linear_attn.in_proj_b": "ssm_beta", "linear_attn.in_proj_a": "ssm_alpha",
                              "linear_attn.out_proj": "ssm_out"})
            plain.update({"linear_attn.norm.weight": "ssm_norm.weight", "linear_attn.dt_bias": "ssm_dt.bias"})
            out.append((dst + "ssm_conv1d.weight", *vector(src + "linear_attn.conv1d.weight")))
            # llama.cpp keeps A as −exp(A_log).
            out.append((dst + "ssm_a", *vector(src + "linear_attn.A_log", lambda a: -np.exp(a))))
        for name, target in quantized.items():
            out.append((dst + target + ".weight", *matrix(src + name)))
        for name, target in plain.items():
            out.append((dst + target, *vector(src + name)))
    return out


def main(folder, target):
    config = json.loads((Path(folder) / "config.json").read_text())
    text = config["text_config"]
    if text.get("linear_num_key_heads") != text.get("linear_num_value_heads"):
        raise SystemExit("only models with as many DeltaNet key heads as value heads are supported")
    weights = Weights(folder)
    writer = gguf.GGUFWriter(target, "qwen35")
    writer.add_block_count(text["num_hidden_layers"])
    writer.add_context_length(text.get("max_position_embeddings", 262144))
    writer.add_embedding_length(text["hidden_size"])
    writer.add_feed_forward_length(text["intermediate_size"])
    writer.add_head_count(text["num_attention_heads"])
    writer.add_head_count_kv(text["num_key_value_heads"])
    writer.add_key_length(text["head_dim"])
    writer.add_value_length(text["head_dim"])
    rope = text.get("rope_parameters", {})
    writer.add_rope_freq_base(rope.get("rope_theta", text.get("rope_theta", 10000000)))
    writer.add_rope_dimension_count(int(text["head_dim"] * rope.get("partial_rotary_factor", 0.25)))
    writer.add_rope_dimension_sections((rope.get("mrope_section") or [11, 11, 10]) + [0])
    writer.add_layer_norm_rms_eps(text["rms_norm_eps"])
    writer.add_ssm_conv_kernel(text["linear_conv_kernel_dim"])
    writer.add_ssm_state_size(text["linear_key_head_dim"])
    writer.add_ssm_group_count(text["linear_num_key_heads"])
    writer.add_ssm_time_step_rank(text["linear_num_value_heads"])
    writer.add_ssm_inner_size(text["linear_value_head_dim"] * text["linear_num_value_heads"])
    writer.add_full_attention_interval(text.get("full_attention_interval", 4))
    writer.add_file_type(gguf.LlamaFileType.MOSTLY_F16)
    # No tokenizer: llama-bench feeds random token ids below the vocabulary size.
    writer.add_tokenizer_model("no_vocab")
    writer.add_vocab_size(text["vocab_size"])

    plan = tensors(weights, text)
    for name, shape, produce in plan:
        dtype = np.dtype(np.float16 if len(shape) == 2 and not name.endswith("ssm_conv1d.weight") else np.float32)
        writer.add_tensor_info(name, shape, dtype, int(np.prod(shape)) * dtype.itemsize)
    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_ti_data_to_file()
    for name, shape, produce in plan:
        writer.write_tensor_data(produce())
    writer.close()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
