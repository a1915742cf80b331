// Image decoders.
