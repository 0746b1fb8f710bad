// The package in Node, as ES module: the one instance node.cjs makes.
import api from "./node.cjs";

export const { compact, Compactor, compactStream, compactFile, compactFiles, info, init, initSync } = api;
