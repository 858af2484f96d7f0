// storage contexts (being written)
