# SPDX-License-Identifier: Apache-2.0
# The README's Python example, run as a test: loads libaesmodule.so.1 through
# the loader's search (LD_LIBRARY_PATH) with ctypes, then encrypts and
# decrypts the FIPS-197 Appendix C.1 example. Exits 0 when the status is 0
# and both directions give the published blocks.
import ctypes
import sys

lib = ctypes.CDLL("libaesmodule.so.1")  # or a full path; its .sha512 beside it
lib.fips_getstatus.restype = ctypes.c_int32
lib.fips_setkey.argtypes = [ctypes.c_char_p, ctypes.c_int32]
lib.fips_setkey.restype = ctypes.c_int32
for name in ("fips_encrypt", "fips_decrypt"):
    getattr(lib, name).argtypes = [ctypes.c_char_p, ctypes.c_int32]
    getattr(lib, name).restype = ctypes.c_int32

status = lib.fips_getstatus()
print("status", status)
key = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
block = ctypes.create_string_buffer(bytes.fromhex("00112233445566778899aabbccddeeff"), 16)
loaded = lib.fips_setkey(key, 128)
encrypted = lib.fips_encrypt(block, 16)
ciphertext = block.raw.hex()
decrypted = lib.fips_decrypt(block, 16)
plaintext = block.raw.hex()
wiped = lib.fips_setkey(None, 0)
print("ciphertext", ciphertext, "plaintext", plaintext)
ok = (status == 0 and loaded == 1 and encrypted == 1 and decrypted == 1 and wiped == 0
      and ciphertext == "69c4e0d86a7b0430d8cdb78070b4c55a"
      and plaintext == "00112233445566778899aabbccddeeff")
sys.exit(0 if ok else 1)
