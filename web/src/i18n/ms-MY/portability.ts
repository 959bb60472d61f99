// Texts of the "portability" namespace.
export default {
  title: "Kemudahalihan data",
  subtitle: "Eksport, sandarkan dan pulihkan ruang kerja tempatan.",
  openExport: "Buka alatan eksport",
  openBackup: "Buka alatan sandaran",
  close: "Tutup alatan data",
  "export.title": "Eksport data",
  "export.help": "Pilih format dan medan yang hendak disertakan.",
  "backup.title": "Sandaran dan pemulihan",
  "backup.help": "Cipta sandaran ruang kerja yang disahkan atau pulihkan daripada sandaran.",
};
