# The fuzz targets' seed folders, shared by scripts/fuzz.sh (which fuzzes the targets) and
# scripts/fuzz_coverage.sh (which replays what they found). Sourced, not run.
#
# Each target's seed folders, relative to the fuzz build folder (the build writes them: the factory
# data folder tolvar_brume_data, and seeds/ from fuzz/make_fuzz_seeds.cpp). A new target adds one line;
# a target without a line starts from an empty corpus.
declare -A seeds=(
    [fuzz_set_chunk]="seeds/chunk tolvar_brume_data/patches"
    [fuzz_preset_file]="tolvar_brume_data/patches seeds/chunk"
    [fuzz_host_abuse]="seeds/host"
    [fuzz_arp_assembler]="tolvar_brume_data/arps seeds/arp"
    [fuzz_psd]="seeds/psd"
    [fuzz_wav_reader]="tolvar_brume_data/cycles seeds/wav"
    [fuzz_ogg_reader]="seeds/ogg"
    [fuzz_sample_map]="seeds/sfz"
)
