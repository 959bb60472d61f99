// Texts of the "campaigns" namespace.
export default {
  title: "Kempen",
  subtitle: "Pemesejan pukal yang selamat dari segi persetujuan, dengan pratonton penerima dan tugas yang kekal.",
  empty: "Belum ada kempen",
  emptyDetail: "Cipta kempen untuk menghantar templat yang diluluskan kepada kenalan anda.",
  variableFormat: "Jenis pemboleh ubah",
  variableFormatHelp: "Pilih format pemboleh ubah yang sama seperti semasa templat dihantar kepada Meta.",
  attachment: "Lampiran boleh guna semula",
  noAttachment: "Tiada lampiran",
  metaTemplateAttachmentHelp: "Pilih media pengepala imej, video atau dokumen yang tepat seperti yang digunakan oleh templat yang diluluskan.",
  metaTemplateParametersHelp: "Setiap pemboleh ubah Meta yang diluluskan mesti dipetakan kepada nilai CRM atau teks tetap. Pemboleh ubah nombor menggunakan kedudukan; pemboleh ubah nama menghantar nama parameter huruf kecilnya.",
  addVariable: "Tambah pemboleh ubah",
  richText: "Pemformatan teks WhatsApp",
  templateVariable: "Pemboleh ubah templat",
  valueSource: "Medan CRM",
};
