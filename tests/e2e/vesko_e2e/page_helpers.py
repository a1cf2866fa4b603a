"""Snippets of page-side JavaScript that tests prepend to their page.eval code."""

# b64(bytes): standard base64 of a Uint8Array, in slices small enough for fromCharCode;
# fromB64(text): the bytes back. For tests that stream files into the shell.
BASE64_JS = r"""
const b64 = (bytes) => {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
  return btoa(text);
};
const fromB64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
"""
