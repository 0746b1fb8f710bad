// "vorlamint/node" as ES module: the one instance stream.cjs makes.
import api from "./stream.cjs";

export const {
  compact,
  Compactor,
  compactStream,
  compactFile,
  compactFiles,
  info,
  init,
  initSync,
  CompactTransform,
  compactTransform,
} = api;
