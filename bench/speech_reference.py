#!/usr/bin/env python3
# The recogniser library's makers' own Python package on the same model files and clips: prints
# each clip's text, then the CPU seconds its decoding took.
import sys
import time
import wave
from array import array

import sherpa_onnx


def samples(path):
    with wave.open(path) as w:
        assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2
        data = array("h", w.readframes(w.getnframes()))
    return [s / 32768.0 for s in data]


def main():
    folder, tail, clips = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    recognizer = sherpa_onnx.OfflineRecognizer.from_whisper(
        encoder=f"{folder}/encoder.onnx",
        decoder=f"{folder}/decoder.onnx",
        tokens=f"{folder}/tokens.txt",
        language="en",
        task="transcribe",
        num_threads=1,
        tail_paddings=tail,
    )
    audio = [samples(c) for c in clips]
    cpu = 0.0
    for a in audio:
        start = time.process_time()
        stream = recognizer.create_stream()
        stream.accept_waveform(16000, a)
        recognizer.decode_stream(stream)
        cpu += time.process_time() - start
        print(stream.result.text.strip().replace("\n", " "), flush=True)
    print(f"CPU {cpu:.4f}", flush=True)


if __name__ == "__main__":
    main()
