// Machine output writers.
