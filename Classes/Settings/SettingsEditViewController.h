// SettingsEditViewController: adds or edits one entry of an editable list - a title and, for the
// online dictionaries, a URL template with a button that tries it. It saves when the user leaves
// it; lists without values get a delete row instead. Main thread only; pushed by the editable
// list, which is its delegate.
#pragma once

#include "Classes/Settings/SettingsCommonViewController.h"
#include "Classes/Settings/SettingsWebViewController.h"

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Controls.h"

#include <memory>
#include <optional>
#include <string>

class EditViewControllerDelegate {
public:
    virtual ~EditViewControllerDelegate() = default;
    virtual void saveEditedTitle(const std::string& title, const std::string& value, long row,
                                 long section) = 0;
    virtual void addTitle(const std::string& title, const std::string& value) = 0;
    virtual bool deleteCurrentSettingForRow(long row, long section) = 0;
};

class SettingsEditViewController : public SettingsCommonViewController,
                                   public SettingsWebViewControllerDelegate,
                                   public ui::TextFieldDelegate {
public:
    SettingsEditViewController();

    // Set by the editable list before the editor is shown.
    std::optional<std::string> defaultTitle, defaultValue;
    std::string titlePlaceHolder, valuePlaceHolder;
    std::string titleFootInfo, valueFootInfo;
    std::string rightBtnTitle, rightBtnURL;
    bool showValue = false;
    std::string checkBtnTitle, checkBtnIcon;
    long currentEditingRow = 0;
    long currentEditingSection = 0;
    void setDelegate(std::weak_ptr<EditViewControllerDelegate> d) { m_delegate = std::move(d); }

    bool isAdding() const { return !defaultTitle && !defaultValue; }
    bool skipSave() const { return m_skipSave; }

    void saveChanges();
    bool checkTitleField(bool showMessage);
    bool checkValueField(bool showMessage);
    void checkURL();
    void showURLErrorDialog();
    void openRightBtnURL();

    const std::shared_ptr<ui::TextField>& titleField() {
        view();
        return m_titleField;
    }
    const std::shared_ptr<ui::TextField>& valueField() {
        view();
        return m_valueField;
    }
    const std::shared_ptr<ui::ImageView>& titleImageView() const { return m_titleImageView; }
    const std::shared_ptr<ui::ImageView>& valueImageView() const { return m_valueImageView; }
    const std::shared_ptr<ui::Button>& checkButton() const { return m_checkButton; }

    // SettingsWebViewControllerDelegate
    void setEditableTitle(const std::string& title, const std::string& value) override;
    void justPopUp() override;

    // ui::TextFieldDelegate
    void didBeginEditing(ui::TextField& field) override;
    void didEndEditing(ui::TextField& field) override;
    bool shouldReturn(ui::TextField& field) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ui::TableViewDataSource / ui::TableViewDelegate
    long numberOfSections(ui::TableView&) override;
    long numberOfRows(ui::TableView&, long) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath ip) override;
    std::optional<std::string> titleForFooter(ui::TableView&, long section) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView&, ui::IndexPath ip) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath ip) override;
    std::optional<double> heightForFooter(ui::TableView& table, long section) override;

protected:
    bool hasHeader(long section) const override;

private:
    std::shared_ptr<ui::View> fieldView(std::shared_ptr<ui::TextField>& field,
                                        std::shared_ptr<ui::ImageView>& image);

    std::weak_ptr<EditViewControllerDelegate> m_delegate;
    bool m_skipSave = false;
    std::shared_ptr<ui::TextField> m_titleField, m_valueField;
    std::shared_ptr<ui::View> m_titleView, m_valueView;
    std::shared_ptr<ui::ImageView> m_titleImageView, m_valueImageView;
    std::shared_ptr<ui::Button> m_checkButton;
};
