// Pages the two conversions give apart: [input, its result with keepPage
// (the page-keeping reference's), its result without].
export const pages = [
  ["<p>a\nb</p>", "<p>a b</p>", "<p>ab</p>"], // words across a line break
  ["<pre>\n  x\n    y\n</pre>\n", "<pre>\n  x\n    y\n</pre>", "<pre>xy</pre>"],
  ["<script>\n  // note\n  go();\n</script>\n", "<script>\n  // note\n  go();\n</script>", "<script>// notego();</script>"],
  ["<!--[if IE]>x<![endif]-->\n", "<!--[if IE]>x<![endif]-->", ""], // a conditional comment
  ["<p>a <!-- c --> b</p>", "<p>a b</p>", "<p>a  b</p>"], // a plain one
  ["<p>a\r\nb\x1a c</p>\r\n", "<p>a b\x1a c</p>", "<p>ab"], // bytes as they stand
  ["<p>\u00e9\n  \u20ac</p>\n", "<p>\u00e9 \u20ac</p>", "<p>\u00e9\u20ac</p>"],
];
