// Texts of the "campaigns.header" namespace.
export default {
  title: "标题",
  help: "请与已批准模板的标题完全一致。",
  type: "标题类型",
  none: "无标题",
  text: "文本",
  image: "图片",
  video: "视频",
  document: "文档",
  location: "位置",
  textPlaceholder: "{{1}} 的订单更新",
  variableValue: "标题变量值",
  latitude: "纬度",
  longitude: "经度",
  locationName: "位置名称",
  locationAddress: "位置地址",
};
