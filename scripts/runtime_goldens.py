"""Writes the golden files of the on-device runtime's tests (development only).

  tokenizer  trains the small byte-level BPE tokenizer of the test models on a fixed text and
             writes tests/Runtime/data/tokenizer.json and the token ids the reference library
             gives for a table of strings (tokenizer-golden.json).
  model DIR  loads the tiny generated model in DIR with mlx-lm and writes its logits for a fixed
             token sequence and its greedy continuation (model-golden.json).
  vision DIR loads the same model with its vision tower in mlx-vlm and writes the merged image
             features of a fixed 96 × 64 test image, the logits of the last token of a chat
             prompt holding that image, and the logits of one step after it (vision-golden.json).

Run through scripts/regenerate-runtime-goldens, which sets up the tools.
"""
import json
import sys
from pathlib import Path

DATA = Path(__file__).resolve().parent.parent / "tests" / "Runtime" / "data"

SPLIT_PATTERN = (r"(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?[\p{L}\p{M}]+|\p{N}"
                 r"| ?[^\s\p{L}\p{M}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+")
SPECIALS = ["<|endoftext|>", "<|im_start|>", "<|im_end|>", "<|vision_start|>", "<|vision_end|>",
            "<|image_pad|>", "<|video_pad|>", "<think>", "</think>"]
CORPUS = [
    "The quick brown fox jumps over the lazy dog. It's what they'll say, and we've done it.",
    "Please rewrite the following text so that it reads well and keeps its meaning.",
    "<TARGET_CONTENT>\nHello world\n</TARGET_CONTENT>\n\n<USER_INSTRUCTION>\nFix the grammar\n</USER_INSTRUCTION>",
    "You are a helpful assistant. Answer with the rewritten text only, nothing else.",
    "Numbers 1234567890 and 3.14159, dates 2026-12-13, prices $19.99 and 42%.",
    "def main():\n    return [x * 2 for x in range(10)]\n\n\nif __name__ == '__main__':\n    main()\n",
    "Café, naïve, résumé, Zürich, São Paulo, Ελληνικά, русский текст, 日本語の文章です。中文文本。",
    "Emoji 😀🎉👍🏽 and symbols → ← ∑ ∫ © ®, tabs\tand   spaces   everywhere.",
] * 4

GOLDEN_STRINGS = [
    "Hello world",
    "The quick brown fox jumps over the lazy dog.",
    "It's they'll WE'VE I'M you'D",
    "12345 and 3.14",
    "日本語の文章です。中文",
    "e\u0301te\u0301 cafe\u0301 \u00e9t\u00e9",
    "a\u0308\u0323 combining",
    "emoji 😀🎉 👍🏽 family 👨‍👩‍👧",
    "   leading and trailing   ",
    "line one\n\nline two\r\nline three\n",
    "tabs\tand\t\tmore",
    "<|im_start|>user\nHi<|im_end|>",
    "text<|im_end|>glued<think>\n\n</think>\n\n",
    "<|im_start|>system\nYou rewrite text.<|im_end|>\n<|im_start|>user\n<TARGET_CONTENT>\nx\n</TARGET_CONTENT><|im_end|>\n<|im_start|>assistant\n",
    "Zürich, São Paulo, русский",
    "",
    " ",
    "!!!??? ... ---",
]


def tokenizer_goldens():
    from tokenizers import Regex, Tokenizer, decoders, models, normalizers, pre_tokenizers, trainers

    tokenizer = Tokenizer(models.BPE())
    tokenizer.normalizer = normalizers.NFC()
    tokenizer.pre_tokenizer = pre_tokenizers.Sequence([
        pre_tokenizers.Split(Regex(SPLIT_PATTERN), behavior="isolated", invert=False),
        pre_tokenizers.ByteLevel(add_prefix_space=False, use_regex=False),
    ])
    tokenizer.decoder = decoders.ByteLevel()
    trainer = trainers.BpeTrainer(vocab_size=700, min_frequency=2, show_progress=False,
                                  initial_alphabet=pre_tokenizers.ByteLevel.alphabet())
    tokenizer.train_from_iterator(CORPUS, trainer)
    tokenizer.add_special_tokens(SPECIALS)
    DATA.mkdir(parents=True, exist_ok=True)
    tokenizer.save(str(DATA / "tokenizer.json"))

    cases = [{"text": text, "ids": tokenizer.encode(text).ids} for text in GOLDEN_STRINGS]
    lines = ",\n".join(json.dumps(case, ensure_ascii=False) for case in cases)
    (DATA / "tokenizer-golden.json").write_text("[\n" + lines + "\n]\n")


def model_goldens(folder):
    import mlx.core as mx
    from mlx_lm.utils import load_model

    mx.set_default_device(mx.cpu)
    model, _ = load_model(Path(folder))
    prompt = [5, 17, 250, 3, 99, 511, 42, 8, 300, 77, 1, 621, 13]
    rows = [0, 6, 12]
    logits = model(mx.array([prompt]))[0].astype(mx.float32)
    # Greedy continuation, one token at a time with the model's cache.
    from mlx_lm.models.cache import make_prompt_cache
    cache = make_prompt_cache(model)
    step = model(mx.array([prompt]), cache=cache)[0, -1]
    greedy = []
    for _ in range(12):
        token = int(mx.argmax(step).item())
        greedy.append(token)
        step = model(mx.array([[token]]), cache=cache)[0, -1]
    golden = {
        "prompt": prompt,
        "rows": rows,
        "logits": [[round(float(v), 5) for v in logits[row].tolist()] for row in rows],
        "greedy": greedy,
    }
    (DATA / "model-golden.json").write_text(json.dumps(golden) + "\n")


# The test image: pixel (x, y) of channel c is (7x + 13y + 50c) mod 256; the C++ test draws the
# same one. Its size is a whole number of image tokens, so no resampling takes part.
IMAGE_WIDTH, IMAGE_HEIGHT = 96, 64
IMAGE_PROMPT = ("<|im_start|>system\nDescribe images.<|im_end|>\n<|im_start|>user\n"
                "<|vision_start|><|image_pad|><|vision_end|>What is this?<|im_end|>\n"
                "<|im_start|>assistant\n<think>\n\n</think>\n\n")


def vision_goldens(folder):
    import mlx.core as mx
    import numpy as np
    from mlx_vlm.models.cache import make_prompt_cache
    from mlx_vlm.utils import load_model
    from tokenizers import Tokenizer

    mx.set_default_device(mx.cpu)
    model = load_model(Path(folder))
    config = json.loads((Path(folder) / "config.json").read_text())
    patch, merge, temporal = 16, 2, 2
    y, x, c = np.meshgrid(np.arange(IMAGE_HEIGHT), np.arange(IMAGE_WIDTH), np.arange(3), indexing="ij")
    pixels = ((7 * x + 13 * y + 50 * c) % 256).astype(np.float32)
    normalised = (pixels / 255.0 - 0.5) / 0.5
    # The Hugging Face processor's layout: the frame twice, patches in merge-window order, each
    # patch's values by channel, frame, row, column.
    frames = np.tile(normalised.transpose(2, 0, 1)[None], (temporal, 1, 1, 1))
    rows, columns = IMAGE_HEIGHT // patch, IMAGE_WIDTH // patch
    patches = frames.reshape(1, temporal, 3, rows // merge, merge, patch, columns // merge, merge, patch)
    patches = patches.transpose(0, 3, 6, 4, 7, 2, 1, 5, 8).reshape(rows * columns, 3 * temporal * patch * patch)
    pixel_values = mx.array(patches)
    grid = mx.array([[1, rows, columns]])
    features, _ = model.vision_tower(pixel_values, grid)

    tokenizer = Tokenizer.from_file(str(DATA / "tokenizer.json"))
    pad = config["image_token_id"]
    ids = []
    for token in tokenizer.encode(IMAGE_PROMPT).ids:
        ids.extend([pad] * (rows * columns // (merge * merge)) if token == pad else [token])
    cache = make_prompt_cache(model.language_model)
    first = model(mx.array([ids]), pixel_values=pixel_values, image_grid_thw=grid, cache=cache).logits[0, -1]
    token = int(mx.argmax(first).item())
    second = model.language_model(mx.array([[token]]), cache=cache).logits[0, -1]
    golden = {
        "width": IMAGE_WIDTH,
        "height": IMAGE_HEIGHT,
        "prompt": ids,
        "features": [[round(float(v), 5) for v in row] for row in features.astype(mx.float32).tolist()],
        "logits": [round(float(v), 5) for v in first.astype(mx.float32).tolist()],
        "next": token,
        "nextLogits": [round(float(v), 5) for v in second.astype(mx.float32).tolist()],
    }
    (DATA / "vision-golden.json").write_text(json.dumps(golden) + "\n")


if __name__ == "__main__":
    if sys.argv[1:2] == ["tokenizer"]:
        tokenizer_goldens()
    elif sys.argv[1:2] == ["model"] and len(sys.argv) == 3:
        model_goldens(sys.argv[2])
    elif sys.argv[1:2] == ["vision"] and len(sys.argv) == 3:
        vision_goldens(sys.argv[2])
    else:
        sys.exit(__doc__)
